// Shared by the tests of the page's controls: one page host with a browser page on it, a record of
// what the page sends the plug-in, and answers that stand in for natives where a test needs them.

import { PageHost, artifactPath, eventually, launchBrowser, screenPixels } from "./support.mjs";

export { artifactPath, eventually, screenPixels };

// `wrapper` runs the page host under another program (such as prlimit or setpriv).
export async function openPage({ wrapper = [] } = {}) {
    const host = await PageHost.start(undefined, { wrapper });
    const browser = await launchBrowser();
    const page = await browser.context.newPage();
    const consoleLines = [];
    const pageErrors = [];
    page.on("console", (message) => consoleLines.push(message.text()));
    page.on("pageerror", (error) => pageErrors.push(error.message));
    await page.goto(host.url);
    await eventually(() => consoleLines.includes("[Tuning] Panel initialized successfully"), { what: "the page's start-up" });
    await recordTraffic(page);

    const close = async () => {
        await browser.close();
        const code = await host.stop();
        if (code !== 0)
            console.log(`page_host exited with ${code}; its standard error:\n${host.stderr}`);
        return code;
    };
    return { host, browser, page, consoleLines, pageErrors, close };
}

// Wraps the backend's emitEvent: every native call lands in window.__nativeCalls and every relay
// event in window.__relayEvents, then goes on to the plug-in. A name in window.__nativeFakes is
// answered on the page instead ({ answer }) or fails at the call ({ throws }).
async function recordTraffic(page) {
    await page.evaluate(() => {
        const backend = window.__JUCE__.backend;
        const emit = backend.emitEvent.bind(backend);
        window.__nativeCalls = [];
        window.__relayEvents = [];
        window.__nativeFakes = {};
        backend.emitEvent = (eventId, payload) => {
            if (eventId === "__juce__invoke") {
                window.__nativeCalls.push({ name: payload.name, params: payload.params });
                const fake = window.__nativeFakes[payload.name];
                if (fake?.throws)
                    throw new Error(fake.throws);
                if (fake) {
                    const message = JSON.stringify({ promiseId: payload.resultId, result: fake.answer });
                    setTimeout(() => backend.emitByBackend("__juce__complete", message), 0);
                    return;
                }
            } else {
                window.__relayEvents.push({ eventId, payload });
            }
            emit(eventId, payload);
        };
    });
}

export function fakeNatives(page, fakes) {
    return page.evaluate((f) => Object.assign(window.__nativeFakes, f), fakes);
}

export function clearFakes(page) {
    return page.evaluate(() => { window.__nativeFakes = {}; });
}

// Takes the native calls recorded so far (optionally only those of one name) and forgets them.
export function takeNativeCalls(page, name) {
    return page.evaluate((n) => {
        const calls = window.__nativeCalls.filter((c) => n === undefined || c.name === n);
        window.__nativeCalls = [];
        return calls.map((c) => [c.name, ...c.params]);
    }, name);
}

export function takeRelayEvents(page, relayId) {
    return page.evaluate((id) => {
        const events = window.__relayEvents.filter((e) => e.eventId === id).map((e) => e.payload.eventType);
        window.__relayEvents = [];
        return events;
    }, relayId);
}

// The processor's held-note mask as a sorted list of MIDI notes.
export async function heldNotes(host) {
    const [, low, high] = (await host.command("held")).split(" ");
    const notes = [];
    for (const [word, offset] of [[BigInt(low), 0], [BigInt(high), 64]])
        for (let n = 0; n < 64; ++n)
            if ((word >> BigInt(n)) & 1n) notes.push(offset + n);
    return notes;
}

// The change gestures a host has been told of for one parameter: [started, ended].
export async function gestures(host, id) {
    const [, , , started, ended] = (await host.command(`host ${id}`)).split(" ");
    return [Number(started), Number(ended)];
}

export function parameterReaches(host, id, expected, tolerance = 1e-4) {
    let last;
    return eventually(async () => {
        last = await host.getParameter(id);
        return Math.abs(last - expected) <= tolerance;
    }, { what: `${id} = ${expected}` }).catch(() => {
        throw new Error(`${id} is ${last}, expected ${expected} (±${tolerance})`);
    });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Calls a native through the page's own instance of JUCE's frontend library; no value reads as null.
export const callNative = (page, name, ...args) => page.evaluate(async ([name, args]) => {
    const Juce = await import("/js/juce/index.js");
    return (await Juce.getNativeFunction(name)(...args)) ?? null;
}, [name, args]);
