// The footer in a real browser against the real processor: the gain slider and the on-screen
// keyboard, played by mouse, touch and computer keys, with the processor's held-note mask checked.

import assert from "node:assert/strict";
import { chmodSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";

import { artifactPath, callNative, clearFakes, eventually, fakeNatives, heldNotes, openPage, parameterReaches, sleep,
         takeNativeCalls } from "./controls.mjs";

let host, page, close, pageErrors;

before(async () => ({ host, page, close, pageErrors } = await openPage()));

after(async () => {
    assert.deepEqual(pageErrors, []);
    assert.equal(await close?.(), 0);
});

const gainText = () => page.locator("#footer-gain-value").textContent();

test("the gain readout shows the output gain in whole dB, and the slider sets it", async () => {
    assert.equal(await gainText(), "0dB");
    for (const [value, text] of [[-24, "-24dB"], [12, "12dB"], [-6.4, "-6dB"], [0, "0dB"]]) {
        await host.command(`set outputGain ${value}`);
        await eventually(async () => (await gainText()) === text, { what: `gain ${text}` });
    }

    const box = await page.locator("#footer-gain-slider").boundingBox();
    assert.equal(Math.round(box.width), 70);
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(box.x - 20, y - 20, { steps: 2 });
    await page.mouse.up();
    await parameterReaches(host, "outputGain", -24);
    await eventually(async () => (await gainText()) === "-24dB", { what: "gain -24dB" });

    const x = Math.round(box.x + box.width * 0.75);
    await page.mouse.click(x, y);
    const expected = Math.round((-24 + 36 * ((x - box.x) / box.width)) * 10) / 10;
    await parameterReaches(host, "outputGain", expected, 0.11);
    await host.command("set outputGain 0");
});

test("the keyboard holds notes 48 to 71, white keys labelled, black keys on the boundaries", async () => {
    const keys = await page.evaluate(() => {
        const white = [...document.querySelectorAll("#keyboard-viz .white-key")];
        const black = [...document.querySelectorAll("#keyboard-viz .black-key")];
        const centre = (e) => { const r = e.getBoundingClientRect(); return r.left + r.width / 2; };
        return {
            white: white.map((k) => [Number(k.dataset.note), k.textContent]),
            black: black.map((k) => Number(k.dataset.note)),
            // Each black key's centre, and the right edge of the white key to its left.
            offsets: black.map((k) => {
                const note = Number(k.dataset.note);
                const left = white.find((w) => Number(w.dataset.note) === note - 1).getBoundingClientRect();
                return Math.abs(centre(k) - left.right);
            }),
        };
    });
    assert.deepEqual(keys.white, [[48, "C3"], [50, "D"], [52, "E"], [53, "F"], [55, "G"], [57, "A"], [59, "B"],
                                  [60, "C4"], [62, "D"], [64, "E"], [65, "F"], [67, "G"], [69, "A"], [71, "B"]]);
    assert.deepEqual(keys.black, [49, 51, 54, 56, 58, 61, 63, 66, 68, 70]);
    assert.ok(keys.offsets.every((d) => d < 1.5), `black keys off their boundaries: ${keys.offsets}`);
});

describe("playing notes", () => {
    const key = (note) => page.locator(`#keyboard-viz [data-note="${note}"]`);
    const pressed = () => page.evaluate(() =>
        [...document.querySelectorAll("#keyboard-viz .pressed")].map((k) => Number(k.dataset.note)).sort((a, b) => a - b));

    // The calls the page sent, and then the processor's mask once it has them all.
    async function expectPlayed(calls, held) {
        await eventually(async () => JSON.stringify(await heldNotes(host)) === JSON.stringify(held), { what: `held ${held}` })
            .catch(async () => assert.deepEqual(await heldNotes(host), held));
        assert.deepEqual(await takeNativeCalls(page, "sendMidiNote"), calls);
        assert.deepEqual(await pressed(), held);
    }
    const on = (n) => ["sendMidiNote", n, 0.8, true];
    const off = (n) => ["sendMidiNote", n, 0, false];

    beforeEach(async () => {
        await page.mouse.move(400, 300);
        await takeNativeCalls(page);
    });

    test("mouse: a press plays, a release or leaving the key ends it, and nothing plays until the next press", async () => {
        const box = await key(60).boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height - 5);
        await page.mouse.down();
        await expectPlayed([on(60)], [60]);
        await page.mouse.up();
        await expectPlayed([off(60)], []);

        await page.mouse.down();
        const next = await key(62).boundingBox();
        await page.mouse.move(next.x + next.width / 2, next.y + next.height - 5, { steps: 3 });
        await expectPlayed([on(60), off(60)], []);
        await page.mouse.up();
        await expectPlayed([], []);

        const black = await key(61).boundingBox();
        await page.mouse.click(black.x + black.width / 2, black.y + 5);
        await expectPlayed([on(61), off(61)], []);
    });

    test("a note the plug-in had no room for lets its key go, and the next press plays", async () => {
        await fakeNatives(page, { sendMidiNote: { answer: false } });
        try {
            await page.keyboard.down("q");
            await eventually(async () => (await pressed()).length === 0, { what: "the dropped key let go" });
        } finally {
            await page.keyboard.up("q");
            await clearFakes(page);
        }
        await expectPlayed([on(60)], []);

        await page.keyboard.down("q");
        await expectPlayed([on(60)], [60]);
        await page.keyboard.up("q");
        await expectPlayed([off(60)], []);
    });

    test("touch: a touch start plays and a touch end releases, both keeping the browser's default action", async () => {
        const fire = (note, type) => page.evaluate(([n, t]) => {
            const target = document.querySelector(`#keyboard-viz [data-note="${n}"]`);
            const touch = new Touch({ identifier: 1, target });
            const event = new TouchEvent(t, { touches: t === "touchstart" ? [touch] : [], changedTouches: [touch],
                                              bubbles: true, cancelable: true });
            target.dispatchEvent(event);
            return event.defaultPrevented;
        }, [note, type]);

        assert.equal(await fire(64, "touchstart"), true);
        await expectPlayed([on(64)], [64]);
        assert.equal(await fire(64, "touchend"), true);
        await expectPlayed([off(64)], []);
    });

    test("computer keys: z to u play 48 to 71, auto-repeat is ignored, i, o and p play nothing", async () => {
        const keys = "zsxdcvgbhnjmq2w3er5t6y7u";
        for (const [i, k] of [...keys].entries()) {
            await page.keyboard.down(k);
            await page.keyboard.up(k);
            await expectPlayed([on(48 + i), off(48 + i)], []);
        }

        await page.keyboard.down("z");
        await page.keyboard.down("z"); // held: the browser repeats it
        await page.keyboard.down("z");
        await expectPlayed([on(48)], [48]);
        await page.keyboard.up("z");
        await expectPlayed([off(48)], []);

        for (const k of "iop") {
            await page.keyboard.press(k);
        }
        await sleep(100);
        await expectPlayed([], []);
    });

    test("computer keys: Shift changing the key's text between press and release still ends the note", async () => {
        await page.keyboard.down("Shift");
        await page.keyboard.down("z"); // delivered as "Z"
        await expectPlayed([on(48)], [48]);
        await page.keyboard.up("Shift");
        await page.keyboard.up("z"); // delivered as "z"
        await expectPlayed([off(48)], []);

        // The key is free again: Shift+Z plays once more.
        await page.keyboard.down("Shift");
        await page.keyboard.down("z");
        await page.keyboard.up("z");
        await page.keyboard.up("Shift");
        await expectPlayed([on(48), off(48)], []);

        // "2" pressed plain and released with Shift down comes up as "@", which maps to nothing.
        await page.keyboard.down("Digit2");
        await page.keyboard.down("Shift");
        await page.keyboard.up("Digit2");
        await page.keyboard.up("Shift");
        await expectPlayed([on(61), off(61)], []);
    });

    test("a mouse release anywhere ends every note, computer keys' too; their later key-ups send nothing", async () => {
        await page.keyboard.down("x");
        await page.keyboard.down("e");
        await expectPlayed([on(50), on(64)], [50, 64]);

        const box = await key(50).boundingBox();
        await page.mouse.click(box.x + box.width / 2, box.y + box.height - 5); // a key the computer already holds
        await page.mouse.click(200, 20);
        await expectPlayed([off(50), off(64)], []);

        await page.keyboard.up("x");
        await page.keyboard.up("e");
        await sleep(100);
        await expectPlayed([], []);
    });

    // A slider, button or check box keeps the focus after a click; only text entries take the keys.
    // The kinds the page has no element of are added for the test, in the footer.
    test("computer keys play while a range, button or check box has the focus, and not in text entries", async () => {
        await page.evaluate(() => {
            const fixture = document.createElement("div");
            fixture.id = "focus-fixture";
            fixture.innerHTML = '<input type="checkbox" id="fixture-checkbox"><input type="search" id="fixture-search">'
                + '<textarea id="fixture-textarea"></textarea><div contenteditable="true" id="fixture-editable">x</div>';
            document.querySelector(".footer").appendChild(fixture);
        });
        const cases = [
            { what: "the Stretch slider (range)", tab: "tuning", target: "#octave-stretch", plays: true },
            { what: "a view button", tab: "tuning", target: ".viz-btn[data-mode=circle]", plays: true },
            { what: "a bypass button", tab: "effects", target: "#chorusBypassBtn", plays: true, clickTwice: true },
            { what: "a check box", tab: "instrument", target: "#fixture-checkbox", plays: true, clickTwice: true },
            { what: "an interval field (text)", tab: "tuning", target: '.interval-input[data-index="1"]', plays: false },
            { what: "a generator field (number)", tab: "tuning", open: ".generator-header", target: "#gen-divisions", plays: false },
            { what: "a search field", tab: "instrument", target: "#fixture-search", plays: false },
            { what: "a text area", tab: "instrument", target: "#fixture-textarea", plays: false },
            { what: "editable content", tab: "instrument", target: "#fixture-editable", plays: false },
        ];
        const stretch = await host.getParameter("tuning_octaveStretch");

        for (const { what, tab, open, target, plays, clickTwice } of cases) {
            await page.click(`.tab[data-tab=${tab}]`);
            if (open) await page.click(open);
            await page.click(target);
            if (clickTwice) await page.click(target); // back to how it was; the focus stays
            assert.equal(await page.evaluate((t) => document.activeElement === document.querySelector(t), target), true, what);
            await takeNativeCalls(page);
            await page.keyboard.down("z");
            await page.keyboard.up("z");
            if (plays)
                await expectPlayed([on(48), off(48)], []);
            else {
                await sleep(100);
                await expectPlayed([], []);
            }
            if (open) await page.click(open);
        }

        await page.evaluate(() => document.getElementById("focus-fixture").remove());
        await host.command(`set tuning_octaveStretch ${stretch}`);
        await page.click(".tab[data-tab=instrument]");
    });

    test("typing in a text field plays nothing", async () => {
        await page.click(".tab[data-tab=effects]");
        await page.dblclick("#chorusMixValue");
        const input = page.locator("#chorusMixValue input");
        await input.press("z");
        await input.press("q");
        await input.press("Escape");
        await page.click(".tab[data-tab=instrument]");
        await sleep(100);
        await expectPlayed([], []);
    });
});

describe("a save that fails", () => {
    // Root writes anywhere, so as root the host runs as nobody, who may not write in the test's
    // home at all; anyone else gets a home and presets folder without write permission once the
    // factory presets are in.
    const asRoot = process.getuid() === 0;
    let other, readOnly = [];

    before(async () => {
        other = await openPage({ wrapper: asRoot ? ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] : [] });
        if (!asRoot) {
            readOnly = [other.host.home, path.join(other.host.home, ".local/share/Tollvane/Presets")];
            readOnly.forEach((folder) => chmodSync(folder, 0o500));
        }
    });

    after(async () => {
        readOnly.forEach((folder) => chmodSync(folder, 0o700));
        assert.deepEqual(other.pageErrors, []);
        assert.equal(await other.close(), 0);
    });

    const line = () => other.page.evaluate(() => {
        const failure = document.getElementById("footer-save-failure");
        const help = document.querySelector(".footer-keyboard-help");
        return {
            text: failure.hidden ? null : failure.textContent,
            colour: getComputedStyle(failure).color,
            inFooter: failure.closest(".footer") !== null,
            helpShown: getComputedStyle(help).display !== "none",
        };
    });

    test("the preset's: the footer says so with the reason, and the name shown stays as it was", async () => {
        const { host, page } = other;
        const shown = await page.locator("#preset-name-display").textContent();
        assert.deepEqual(await line(), { text: null, colour: "rgb(192, 57, 43)", inFooter: true, helpShown: true });

        await host.command(`dialog ${path.join(host.home, "Mine.json")}`);
        await page.click("#preset-save");
        await eventually(async () => (await line()).text !== null, { what: "the save-failure line" });
        assert.deepEqual(await line(), { text: "The preset could not be saved: permission denied.", colour: "rgb(192, 57, 43)",
                                         inFooter: true, helpShown: false });
        assert.equal(await page.locator("#preset-name-display").textContent(), shown);
        await page.screenshot({ path: artifactPath("footer-save-failure.png") });

        // A click ends it, and the help line is back.
        await page.click("#footer-save-failure");
        assert.deepEqual(await line(), { text: null, colour: "rgb(192, 57, 43)", inFooter: true, helpShown: true });
    });

    test("the scale's, the mapping's and the document's each name what was not saved", async () => {
        const { host, page } = other;
        await page.click(".tab[data-tab=tuning]");
        for (const [button, file, text] of [
            ["#btn-save-scl", "scale.scl", "The scale could not be saved: permission denied."],
            ["#btn-save-kbm", "mapping.kbm", "The keyboard mapping could not be saved: permission denied."],
            ["#btn-export-html", "tuning-export.html", "The tuning document could not be saved: permission denied."],
        ]) {
            await host.command(`dialog ${path.join(host.home, file)}`);
            await page.click(button);
            await eventually(async () => (await line()).text === text, { what: text });
        }
        await page.click(".tab[data-tab=instrument]");
    });
});

describe("a load that is refused", () => {
    const line = () => page.evaluate(() => {
        const failure = document.getElementById("footer-save-failure");
        return failure.hidden ? null : failure.textContent;
    });

    test("a scale file that is not wholly a scale: the footer says why", async () => {
        const file = path.join(host.home, "short.scl");
        writeFileSync(file, "Five promised\n5\n100.0\n2/1\n");
        await page.click(".tab[data-tab=tuning]");
        await host.command(`dialog ${file}`);
        await page.click("#btn-load-scl");
        await eventually(async () => (await line()) !== null, { what: "the load-failure line" });
        assert.equal(await line(), "The scale could not be loaded: it announces 5 pitches but holds 2.");
        await page.click("#footer-save-failure");
        await page.click(".tab[data-tab=instrument]");
    });

    test("a preset whose scale the engine refuses: the footer says why, and the name shown stays", async () => {
        const file = path.join(host.home, "Vast.json");
        writeFileSync(file, JSON.stringify({ parameters: { bodyTime: 0.9 }, customState: { intervals: [1e308, -5] } }));
        const shown = await page.locator("#preset-name-display").textContent();
        await host.command(`dialog ${file}`);
        await page.click("#preset-load");
        await eventually(async () => (await line()) !== null, { what: "the load-failure line" });
        assert.equal(await line(), "The preset could not be loaded: its scale holds an interval beyond what the tuning engine plays.");
        assert.equal(await page.locator("#preset-name-display").textContent(), shown);
        await page.click("#footer-save-failure");
    });

    // Each answers false and changes nothing, and the footer says why.
    test("a name with a zero in it, a scale of 150,001 degrees and a preset whose parameters are text", async () => {
        const presetFile = path.join(host.home, "Text.json");
        writeFileSync(presetFile, JSON.stringify({ parameters: "x" }));
        const presetBefore = await callNative(page, "getCurrentPreset");
        const tuningBefore = await callNative(page, "getTuningName");

        const cases = [
            [() => callNative(page, "savePreset", "Zero\u0000Name"), false,
             "The preset could not be saved: the name is not text."],
            [() => callNative(page, "setTuningIntervals", JSON.stringify(new Array(150002).fill(0))), false,
             "The scale could not be applied: it has more than 4096 degrees."],
            [async () => { await host.command(`dialog ${presetFile}`); return callNative(page, "loadPresetFromFile"); }, presetBefore,
             "The preset could not be loaded: its parameters are not named values."],
        ];
        for (const [call, answer, text] of cases) {
            assert.equal(await call(), answer, text);
            await eventually(async () => (await line()) !== null, { what: text });
            assert.equal(await line(), text);
            await page.click("#footer-save-failure");
        }

        assert.equal(await callNative(page, "getCurrentPreset"), presetBefore);
        assert.equal(await callNative(page, "getTuningName"), tuningBefore);
    });
});
