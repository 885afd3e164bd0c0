// Every native call the page makes settles, in a real browser against the page host: with its
// answer, or rejected with the reason when its message is too large or nests too deeply, or when its
// socket closes before the answer comes.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { PageHost, busyMachineDeadlineMs, eventually, launchBrowser } from "./support.mjs";

// Every call settles: one that has not within this long never will. The reasons and messages say
// why each settled; the time each took is printed.
const settlesWithinMs = busyMachineDeadlineMs;

let host, browser, page;
const pageErrors = [];
const sockets = [];
// A test sets this to swallow the page's messages that match it, then close the page's socket.
let dropWhen = null;
// While set, every socket the page opens is closed at once, as by a server that is held up.
let refuseSockets = false;

before(async () => {
    host = await PageHost.start();
    browser = await launchBrowser();
    page = await browser.context.newPage();
    page.on("pageerror", (error) => pageErrors.push(error.message));
    const lines = [];
    page.on("console", (m) => lines.push(m.text()));

    // Every socket the page opens goes through here to the page host.
    await page.routeWebSocket(/\/__webview__\/socket/, (ws) => {
        const entry = { closed: false };
        sockets.push(entry);
        ws.onClose(() => { entry.closed = true; });
        if (refuseSockets) {
            ws.close({ code: 4001, reason: "held up" });
            return;
        }
        const server = ws.connectToServer();
        ws.onMessage((message) => {
            if (dropWhen !== null && dropWhen(message)) {
                dropWhen = null;
                setTimeout(() => ws.close({ code: 4000, reason: "gone" }), 200);
                return;
            }
            server.send(message);
        });
    });

    await page.goto(host.url);
    await eventually(() => lines.includes("[Tuning] Panel initialized successfully"), { what: "the tuning panel" });
});

after(async () => {
    assert.deepEqual(pageErrors, []);
    await browser?.close();
    if (host)
        assert.equal(await host.stop(), 0);
});

// Calls each native once with its arguments; answers, in order, how each call settled and when
// (or that it had not within a second more than it may take).
function settle(calls) {
    return page.evaluate(async ([calls, waitMs]) => {
        const Juce = await import("/js/juce/index.js");
        return Promise.all(calls.map(async ([name, args]) => {
            const start = performance.now();
            const unsettled = new Promise((resolve) => setTimeout(() => resolve({ name, unsettled: true }), waitMs));
            const settled = Juce.getNativeFunction(name)(...args).then(
                (value) => ({ name, value: value ?? null, ms: performance.now() - start }),
                (error) => ({ name, reason: error.reason, message: error.message, ms: performance.now() - start }));
            return Promise.race([settled, unsettled]);
        }));
    }, [calls, settlesWithinMs + 1000]);
}

const tuningName = async () => (await settle([["getTuningName", []]]))[0].value;

test("a call whose message is over the socket's limit is rejected at once, and the socket stays open", async (t) => {
    // 150,001 degrees: about 1.1 MB of text.
    const [big] = await page.evaluate(() => [JSON.stringify(Array.from({ length: 150001 }, (_, i) => 1200 + i * 0.01))]);
    assert.ok(big.length > 1 << 20);
    const opened = sockets.length;

    const [refused, next] = await settle([["setTuningIntervals", [big]], ["getTuningName", []]]);
    assert.equal(refused.reason, "tooLarge", JSON.stringify(refused));
    assert.match(refused.message, /^setTuningIntervals: .*over the 1048576-byte limit/);
    assert.ok(refused.ms < settlesWithinMs, `settled after ${refused.ms} ms`);
    t.diagnostic(`rejected after ${refused.ms.toFixed(1)} ms`);
    assert.equal(next.value, "12-TET Standard");
    assert.equal(sockets.length, opened);
    assert.equal(sockets.at(-1).closed, false);
});

test("every native called with arguments nested too deeply is rejected with the reason", async (t) => {
    const names = await page.evaluate(() => window.__JUCE__.initialisationData.__juce__functions);
    assert.equal(names.length, 36);
    let deep = [1];
    for (let level = 0; level < 40; ++level)
        deep = [deep];

    const outcomes = await settle(names.map((name) => [name, [deep, deep, deep]]));
    for (const outcome of outcomes) {
        assert.equal(outcome.reason, "tooDeep", JSON.stringify(outcome));
        assert.match(outcome.message, new RegExp(`^${outcome.name}: .*deeper than 32 levels`));
        assert.ok(outcome.ms < settlesWithinMs, `${outcome.name} settled after ${outcome.ms} ms`);
    }
    t.diagnostic(`all 36 rejected within ${Math.max(...outcomes.map((o) => o.ms)).toFixed(1)} ms`);

    // Nothing was made of them: the scale is as it was.
    assert.equal(await tuningName(), "12-TET Standard");
});

test("a call in flight when its socket closes is rejected, and the page goes on over a new socket", async (t) => {
    const opened = sockets.length;
    dropWhen = (message) => typeof message === "string" && message.includes('"name":"getTuningIntervals"');

    const [lost] = await settle([["getTuningIntervals", []]]);
    assert.equal(lost.reason, "disconnected", JSON.stringify(lost));
    assert.match(lost.message, /^getTuningIntervals: the connection closed \(code 4000\) before the call was answered/);
    assert.ok(lost.ms < settlesWithinMs, `settled after ${lost.ms} ms`);
    t.diagnostic(`rejected ${lost.ms.toFixed(1)} ms after the call, the socket closing 200 ms after it went out`);

    await eventually(() => sockets.length === opened + 1, { what: "the page's new socket" });
    assert.equal(await tuningName(), "12-TET Standard");
});

test("a call made while the page has no socket is rejected within seconds, and the page goes on trying", async (t) => {
    refuseSockets = true;
    dropWhen = (message) => typeof message === "string" && message.includes('"name":"getTuningName"');
    const [inFlight] = await settle([["getTuningName", []]]);
    assert.equal(inFlight.reason, "disconnected", JSON.stringify(inFlight));

    const refusedBefore = sockets.length;
    const [waiting] = await settle([["getTuningIntervals", []]]);
    assert.equal(waiting.reason, "disconnected", JSON.stringify(waiting));
    assert.match(waiting.message, /no connection for 4 seconds/);
    assert.ok(waiting.ms < settlesWithinMs, `settled after ${waiting.ms} ms`);
    assert.ok(sockets.length > refusedBefore, "the page tried again meanwhile");
    t.diagnostic(`rejected ${waiting.ms.toFixed(1)} ms after the call, ${sockets.length - refusedBefore} sockets refused meanwhile`);

    refuseSockets = false;
    const opened = sockets.length;
    await eventually(() => sockets.length > opened && !sockets.at(-1).closed, { what: "the page's new socket" });
    assert.equal(await tuningName(), "12-TET Standard");
});
