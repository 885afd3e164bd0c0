// The page host under a usual DAW descriptor limit, while another local process holds far more idle
// connections to the page's port than the limit allows: the page still loads, its natives still
// answer, the plug-in can still write its files, and the message thread does not spin.

import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { test } from "node:test";

import { PageHost, busyMachineDeadlineMs, cpuSeconds, eventually, launchBrowser } from "./support.mjs";

const descriptorLimit = 1024;
const idleConnections = 1200;

function openIdleConnection(port) {
    return new Promise((resolve) => {
        const socket = net.connect(port, "127.0.0.1");
        socket.on("error", () => {});
        socket.once("connect", () => resolve(socket));
        socket.once("close", () => resolve(socket));
    });
}

test("1,200 idle connections under a 1,024 descriptor limit lock nothing out", { timeout: 5 * busyMachineDeadlineMs }, async (t) => {
    const host = await PageHost.start(undefined, { wrapper: ["prlimit", `--nofile=${descriptorLimit}`, "--"] });
    const pid = host.child.pid;
    const port = Number(new URL(host.url).port);
    let sockets = [], browser;

    try {
        sockets = await Promise.all(Array.from({ length: idleConnections }, () => openIdleConnection(port)));
        assert.ok(sockets.every((s) => s.remoteAddress !== undefined), "every idle connection was made");

        // Once the server has taken them all, the flood costs the message thread next to nothing.
        await new Promise((r) => setTimeout(r, 1000));
        const cpuBefore = cpuSeconds(pid, pid), wallBefore = performance.now();
        await new Promise((r) => setTimeout(r, 3000));
        const share = (cpuSeconds(pid, pid) - cpuBefore) / ((performance.now() - wallBefore) / 1000);
        t.diagnostic(`message thread: ${(share * 100).toFixed(2)} % of a core while the flood is held`);
        assert.ok(share < 0.25, `the message thread used ${(share * 100).toFixed(1)} % of a core`);
        assert.ok(readdirSync(`/proc/${pid}/fd`).length < descriptorLimit / 2, "the server holds few descriptors");

        browser = await launchBrowser();
        const page = await browser.context.newPage();
        const lines = [];
        page.on("console", (m) => lines.push(m.text()));
        await page.goto(host.url);
        await eventually(() => lines.includes("[Tuning] Panel initialized successfully"), { what: "the page" });

        const callNative = (name, ...args) => page.evaluate(async ([name, args]) => {
            const Juce = await import("/js/juce/index.js");
            return Juce.getNativeFunction(name)(...args);
        }, [name, args]);

        assert.equal(await callNative("savePreset", "Flood"), true);
        assert.ok(existsSync(path.join(host.home, ".local/share/Tollvane/Presets/User/Flood.json")));

        const scale = path.join(host.home, "flood.scl");
        await host.command(`dialog ${scale}`);
        assert.equal(await callNative("saveScalaFile"), true);
        assert.match(readFileSync(scale, "utf8"), /^! .*\.scl\r\n/);
    } finally {
        for (const s of sockets)
            s.destroy();
        await browser?.close();
        assert.equal(await host.stop(), 0);
    }
});
