// The page's socket to the plug-in in a real browser: when the server drops it, the page opens a
// new one by itself and goes on working.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { eventually, heldNotes, openPage, takeNativeCalls } from "./controls.mjs";

let host, page, close, pageErrors;
const sockets = [];

before(async () => {
    ({ host, page, close, pageErrors } = await openPage());
    page.on("websocket", (socket) => {
        const entry = { closed: false };
        socket.on("close", () => { entry.closed = true; });
        sockets.push(entry);
    });
});

after(async () => {
    assert.deepEqual(pageErrors, []);
    assert.equal(await close?.(), 0);
});

// A message over the server's 1 MiB limit: the server closes the socket it came on.
const dropSocket = () => page.evaluate(() => window.__JUCE__.postMessage("x".repeat((1 << 20) + 1)));

const tuningName = () => page.evaluate(async () => {
    const Juce = await import("/js/juce/index.js");
    return Juce.getNativeFunction("getTuningName")();
});

test("after the server drops the socket, the page reconnects and both directions work again", async () => {
    assert.equal(await tuningName(), "12-TET Standard");

    for (let drop = 1; drop <= 3; drop++) {
        await dropSocket();
        await eventually(() => sockets.length === drop && !sockets[drop - 1].closed, { what: `socket ${drop + 1}` });

        // Page to plug-in: a native call and a key of the on-screen keyboard.
        assert.equal(await tuningName(), "12-TET Standard");
        await page.keyboard.down("q");
        await eventually(async () => JSON.stringify(await heldNotes(host)) === "[60]", { what: "note 60 held" });
        await page.keyboard.up("q");
        await eventually(async () => JSON.stringify(await heldNotes(host)) === "[]", { what: "note 60 released" });

        // Plug-in to page: a parameter the host changes.
        const gain = -3 * drop;
        await host.command(`set outputGain ${gain}`);
        await eventually(async () => (await page.locator("#footer-gain-value").textContent()) === `${gain}dB`,
            { what: `gain ${gain}dB` });
    }
    await host.command("set outputGain 0");
    await takeNativeCalls(page);
});
