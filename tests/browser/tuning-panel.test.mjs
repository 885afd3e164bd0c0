// The Tuning tab in a real browser, against the page host's real processor, editor and tuning engine.

import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { PageHost, artifactPath, eventually, launchBrowser } from "./support.mjs";

const noteNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const rotated = (tonic) => noteNames.map((_, i) => noteNames[(tonic + i) % 12]);

let host, browser, page, files;
let consoleLines = [];

// What the engine sounds on its plain path: degree 0 on MIDI 60 + tonic, A4 as the reference.
const plainFrequency = (cents, { tonic = 0, a4 = 440 } = {}) => a4 * 2 ** (((tonic - 9) * 100 + cents) / 1200);

async function frequencies(...notes) {
    const reply = await host.command(`freq ${notes.join(" ")}`);
    return reply.split(" ").slice(1).map(Number);
}

function assertClose(actual, expected, tolerance, what) {
    assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual}, expected ${expected}`);
}

// The page's own instance of JUCE's frontend library, for calling natives from a test.
const native = (name, ...args) => page.evaluate(async ([name, args]) => {
    const Juce = await import("/js/juce/index.js");
    return (await Juce.getNativeFunction(name)(...args)) ?? null;
}, [name, args]);

// A freshly loaded page reads the engine's state; the panel is ready once it says so.
async function openPage({ holdPanel = false } = {}) {
    consoleLines = [];
    let release = () => {}, requested = Promise.resolve();
    if (holdPanel) {
        const held = new Promise((resolve) => { release = resolve; });
        let signal;
        requested = new Promise((resolve) => { signal = resolve; });
        await page.route("**/js/tuning-panel.js", async (route) => { signal(); await held; await route.continue(); });
    }
    await page.goto(host.url);
    const ready = () => eventually(() => consoleLines.includes("[Tuning] Panel initialized successfully"),
        { what: "the tuning panel" });
    if (!holdPanel)
        await ready();
    return {
        requested,
        release: async () => { release(); await ready(); await page.unroute("**/js/tuning-panel.js"); },
    };
}

async function showTuningTab() {
    await page.click(".tab[data-tab=tuning]");
}

// Back to 12-TET on C at 440 Hz, as the engine starts.
async function resetEngine() {
    const twelve = "[" + Array.from({ length: 13 }, (_, i) => i * 100).join(",") + "]";
    assert.equal(await native("applyGeneratedScale", twelve, "12-TET Standard"), true);
    assert.equal(await native("setTonicNote", 0), true);
    assert.equal(await native("setMasterTune", 440), true);
    assert.equal(await native("setOctaveStretch", 1), true);
}

const text = (selector) => page.textContent(selector);
const texts = (selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));
const intervalValues = () => page.$$eval(".interval-input", (inputs) => inputs.map((i) => i.value));

async function setInterval(index, typed) {
    const field = `.interval-input[data-index="${index}"]`;
    await page.fill(field, typed);
    await page.press(field, "Enter");
}

before(async () => {
    files = mkdtempSync(path.join(tmpdir(), "tollvane-panel-"));
    host = await PageHost.start();
    browser = await launchBrowser({ scrollBars: true });
    page = await browser.context.newPage();
    page.on("console", (message) => consoleLines.push(message.text()));
});

after(async () => {
    if (page)
        await page.screenshot({ path: artifactPath("tuning-panel.png") });
    await browser?.close();
    if (host)
        assert.equal(await host.stop(), 0);
    rmSync(files, { recursive: true, force: true });
});

test("the note globals exist only once the panel has read the engine; the panel shows the engine's state", async () => {
    // The page has reached its tuning section and waits for the panel's module.
    const { requested, release } = await openPage({ holdPanel: true });
    await requested;
    assert.deepEqual(await page.evaluate(() => [typeof window.tuningNoteOn, typeof window.tuningNoteOff,
        typeof window.updateHeldNotes, document.getElementById("tuning-container").childElementCount]),
        ["undefined", "undefined", "undefined", 0]);

    await release();
    assert.deepEqual(await page.evaluate(() => [typeof window.tuningNoteOn, typeof window.tuningNoteOff,
        typeof window.updateHeldNotes]), ["function", "function", "function"]);

    await showTuningTab();
    assert.equal(await text(".interval-list-header"), "Intervals (12 notes)");
    assert.equal(await text("#tonic-value"), "C");
    assert.deepEqual(await intervalValues(), Array.from({ length: 13 }, (_, i) => (i * 100).toFixed(1)));
    assert.deepEqual(await texts(".interval-degree"), [...noteNames, "C"]);
    assert.deepEqual(await page.$$eval(".interval-item", (rows) => rows.map((r) => r.querySelector("input").readOnly)),
        [...Array(12).fill(false), true]);
    assert.equal(await page.getAttribute(".interval-item:last-child", "class"), "interval-item octave");
    assert.equal(await text("#scale-name-display"), "12-TET Standard");
    assert.equal(await text("#octave-stretch-value"), "1.00");
    assert.equal(await text("#ref-pitch-value"), "440.0 Hz");
    // The page's palette wins over the style sheet's own.
    assert.equal(await page.$eval(".tuning-panel", (p) => getComputedStyle(p).getPropertyValue("--tuning-accent").trim()),
        "#B8860B");

    // A4 as the engine has it when the page opens, not the knob's start value.
    await native("setMasterTune", 442);
    await openPage();
    assert.equal(await text("#ref-pitch-value"), "442.0 Hz");
    await resetEngine();
});

test("interval edits reach the engine and read it back; junk input restores the field and sends nothing", async () => {
    await openPage();
    await showTuningTab();

    assertClose((await frequencies(67))[0], plainFrequency(700), 1e-3, "G4 before");
    await setInterval(7, "702c");
    await eventually(async () => Math.abs((await frequencies(67))[0] - plainFrequency(702)) < 1e-3, { what: "G4 at 702 cents" });
    await eventually(async () => (await intervalValues())[7] === "702.0", { what: "the field read back" });
    assert.match(await native("getTuningIntervals"), /,702\.000000,/);

    for (const junk of ["abc", "", "c700"]) {
        await setInterval(4, junk);
        await eventually(async () => (await intervalValues())[4] === "400.00", { what: `field restored after "${junk}"` });
    }
    assertClose((await frequencies(64))[0], plainFrequency(400), 1e-3, "E4 untouched");
    assert.equal(await page.$eval('.interval-input[data-index="12"]', (i) => i.readOnly), true);

    // Tab from one field to the next: the read-back keeps the focus where the user went.
    await page.fill('.interval-input[data-index="2"]', "190");
    await page.press('.interval-input[data-index="2"]', "Tab");
    await eventually(async () => (await intervalValues())[2] === "190.0", { what: "degree 2 read back" });
    assert.equal(await page.evaluate(() => document.activeElement.dataset.index), "3");

    await resetEngine();
});

test("huge or non-finite cents never reach the engine, typed into a field or passed to a native", async () => {
    await openPage();
    await showTuningTab();
    const before = await frequencies(60, 61, 62);
    assert.ok(before.every(Number.isFinite), `before: ${before}`);

    for (const typed of ["2000000", "1e308", "-100001"]) {
        await setInterval(1, typed);
        await eventually(async () => (await intervalValues())[1] === "100.00", { what: `field restored after "${typed}"` });
    }

    for (const [name, ...args] of [["setSingleInterval", 1, 1e308], ["setTuningIntervals", "[0,100,1e999]"],
        ["applyGeneratedScale", "[100,1e308,1200]", "Huge"]])
        assert.equal(await native(name, ...args), false, name);

    assert.deepEqual(await frequencies(60, 61, 62), before);
    assert.deepEqual(JSON.parse(await native("getTuningIntervals")), Array.from({ length: 13 }, (_, i) => i * 100));
});

test("the tonic wraps both ways and rotates the labels of the list, circle, matrix and mode table", async () => {
    await openPage();
    await showTuningTab();

    // The list is rebuilt once the engine has answered.
    const step = async (arrow, name, tonic) => {
        await page.click(arrow);
        await eventually(async () => (await text("#tonic-value")) === name, { what: `tonic ${name} shown` });
        assert.equal(await native("getTonicNote"), tonic);
    };
    await step("#tonic-down", "B", 11);
    await step("#tonic-up", "C", 0);
    await step("#tonic-up", "C#", 1);
    await step("#tonic-up", "D", 2);

    const labels = rotated(2);
    assert.deepEqual(await texts(".interval-degree"), [...labels, "D"]);
    assert.deepEqual(await texts("#degree-labels text"), labels);

    await page.click(".viz-btn[data-mode=matrix]");
    assert.deepEqual(await texts(".matrix-table tr:first-child th"), ["", ...labels]);
    assert.deepEqual(await texts(".matrix-table tr th:first-child"), ["", ...labels]);

    await page.click(".viz-btn[data-mode=rotation]");
    assert.deepEqual(await texts(".rotation-table tr:first-child th"), ["Mode", ...labels]);
    assert.deepEqual(await texts(".rotation-table tr.current-tonic th"), ["D"]);
    assert.equal(await page.$$eval(".rotation-table tr.current-tonic", (rows) => rows.length), 1);

    await resetEngine();
});

test("the library loads on first expansion only, filters by category and installs an entry the engine plays", async () => {
    await openPage();
    await showTuningTab();
    const library = JSON.parse(await native("getEmbeddedTuningList"));
    await page.evaluate(() => {
        const backend = window.__JUCE__.backend;
        const emit = backend.emitEvent.bind(backend);
        window.invoked = [];
        backend.emitEvent = (id, payload) => {
            if (id === "__juce__invoke") window.invoked.push(payload.name);
            return emit(id, payload);
        };
    });
    const libraryCalls = () => page.evaluate(() => window.invoked.filter((n) => n === "getEmbeddedTuningList").length);

    assert.equal(await libraryCalls(), 0);
    await page.click(".library-header");
    await eventually(async () => (await page.$$(".library-item")).length === library.length, { what: "the library list" });
    assert.equal(await libraryCalls(), 1);
    assert.equal(await page.getAttribute("#library-content", "class"), "expanded");
    assert.deepEqual((await page.$$eval(".library-item", (items) => items.slice(0, 1).map((i) =>
        [i.querySelector(".library-item-name").textContent, i.querySelector(".library-item-desc").textContent]))),
        [["Young 1799", "12 notes"]]);

    await page.click(".library-header");
    assert.equal(await page.getAttribute("#library-content", "class"), "");
    await page.click(".library-header");
    assert.equal(await libraryCalls(), 1);

    await page.selectOption("#library-filter", "Equal Divisions");
    const equal = library.filter((t) => t.category === "Equal Divisions").map((t) => t.name);
    assert.ok(equal.includes("19-EDO"));
    assert.deepEqual(await texts(".library-item-name"), equal);
    await page.selectOption("#library-filter", "all");
    assert.equal((await page.$$(".library-item")).length, library.length);
    await page.selectOption("#library-filter", "Equal Divisions");

    await page.click('.library-item[data-id="edo/19"]');
    await eventually(async () => (await text(".interval-list-header")) === "Intervals (19 notes)", { what: "19-EDO shown" });
    assert.equal(await text("#scale-name-display"), "19-EDO");
    const [c4, step, c5] = await frequencies(60, 61, 79);
    assertClose(c4, plainFrequency(0), 1e-3, "C4");
    assertClose(step, plainFrequency(1200 / 19), 1e-3, "one step of 19");
    assertClose(c5, plainFrequency(1200), 1e-3, "19 steps up");

    await resetEngine();
});

test("the generator builds its three kinds with their arguments and names", async () => {
    await openPage();
    await showTuningTab();
    await page.click(".generator-header");

    const generate = async (expectedName, expectedNotes) => {
        await page.click("#btn-generate");
        await eventually(async () => (await text("#scale-name-display")) === expectedName, { what: expectedName });
        assert.equal(await text(".interval-list-header"), `Intervals (${expectedNotes} notes)`);
        assert.equal(await native("getTuningName"), expectedName);
    };

    const cases = [
        { type: "edo", fields: {}, name: "19-EDO", notes: 19 },
        { type: "edo", fields: { "gen-divisions": "10", "gen-period": "1900" }, name: "10-EDO (1900c)", notes: 10, period: "1900.0" },
        { type: "edo", fields: { "gen-divisions": "100" }, name: "100-EDO", notes: 72 },
        { type: "harmonic", fields: {}, name: "Harmonics 8-16", notes: 8 },
        { type: "harmonic", fields: { "gen-start": "4", "gen-end": "8" }, name: "Harmonics 4-8", notes: 4 },
        { type: "rank2", fields: {}, name: "Rank-2 (696.6c, 12 notes)", notes: 12 },
        { type: "rank2", fields: { "gen-generator": "700", "gen-count": "7" }, name: "Rank-2 (700.0c, 7 notes)", notes: 7 },
    ];
    for (const { type, fields, name, notes, period } of cases) {
        await page.selectOption("#generator-type", type);
        for (const [id, value] of Object.entries(fields))
            await page.fill(`#${id}`, value);
        await generate(name, notes);
        if (period)
            assert.equal((await intervalValues()).at(-1), period);
    }
    // Seven notes of a 700-cent chain: the diatonic scale.
    assert.equal(await native("getTuningIntervals"),
        "[0.000000,200.000000,300.000000,500.000000,700.000000,900.000000,1000.000000,1200.000000]");

    // A new kind starts from its defaults; typed values are gone.
    await page.selectOption("#generator-type", "edo");
    await page.fill("#gen-divisions", "31");
    await page.selectOption("#generator-type", "harmonic");
    await page.selectOption("#generator-type", "edo");
    assert.deepEqual(await page.$$eval("#generator-inputs input", (inputs) => inputs.map((i) => [i.id, i.value])),
        [["gen-divisions", "19"], ["gen-period", "1200"]]);

    await resetEngine();
});

test("a generated scale longer than the engine plays is not sent, and the page says why", async () => {
    await openPage();
    await showTuningTab();
    await page.click(".generator-header");

    // The generator's answer is replaced by a list of the given length, as no generator of the
    // engine's makes one; the page's calls that install a scale are counted.
    const generateWith = (degrees) => page.evaluate((degrees) => {
        const backend = window.__JUCE__.backend;
        const emit = window.plainEmit ??= backend.emitEvent.bind(backend);
        window.installs = 0;
        backend.emitEvent = (eventId, payload) => {
            if (eventId === "__juce__invoke" && payload.name === "generateEDO") {
                const list = JSON.stringify(Array.from({ length: degrees + 1 }, (_, i) => i * 0.25));
                const answer = JSON.stringify({ promiseId: payload.resultId, result: list });
                return setTimeout(() => backend.emitByBackend("__juce__complete", answer), 0);
            }
            if (eventId === "__juce__invoke" && payload.name === "applyGeneratedScale")
                window.installs++;
            emit(eventId, payload);
        };
        document.getElementById("btn-generate").click();
    }, degrees);
    const message = () => page.evaluate(() => {
        const line = document.getElementById("footer-save-failure");
        return line.hidden ? null : line.textContent;
    });

    await generateWith(5000);
    await eventually(async () => (await message()) !== null, { what: "the page's message" });
    assert.equal(await message(), "The scale was not applied: it has 5,000 degrees, and the engine plays at most 4,096.");
    assert.equal(await page.evaluate(() => window.installs), 0);
    assert.equal(await text("#scale-name-display"), "12-TET Standard");
    assert.equal(await native("getTuningName"), "12-TET Standard");

    // The longest scale the engine plays goes through.
    await page.click("#footer-save-failure");
    await generateWith(4096);
    await eventually(async () => (await text("#scale-name-display")) === "19-EDO", { what: "the 4,096-degree scale" });
    assert.equal(await text(".interval-list-header"), "Intervals (4096 notes)");
    assert.equal(await page.evaluate(() => window.installs), 1);
    assert.equal(await message(), null);

    await resetEngine();
});

test("the stretch slider and the A4 knob set the engine; the knob clamps at 480 and continues from its last value", async () => {
    await openPage();
    await showTuningTab();

    await page.$eval("#octave-stretch", (range) => {
        range.value = "1.1";
        range.dispatchEvent(new Event("input", { bubbles: true }));
    });
    assert.equal(await text("#octave-stretch-value"), "1.10");
    await eventually(async () => Math.abs((await native("getOctaveStretch")) - 1.1) < 1e-6, { what: "stretch 1.1" });
    await native("setOctaveStretch", 1);

    const knob = await page.locator("#ref-pitch-knob").boundingBox();
    const x = knob.x + knob.width / 2, y = knob.y + knob.height / 2;
    const drag = async (dy) => {
        await page.mouse.move(x, y);
        await page.mouse.down();
        assert.equal(await page.evaluate(() => document.body.style.cursor), "ns-resize");
        await page.mouse.move(x, y - dy, { steps: 4 });
        await page.mouse.up();
        assert.equal(await page.evaluate(() => document.body.style.cursor), "");
    };
    const rotation = () => page.$eval("#ref-pitch-indicator", (i) => i.style.transform);

    await drag(20);
    assert.equal(await text("#ref-pitch-value"), "450.0 Hz");
    await eventually(async () => (await native("getMasterTune")) === 450, { what: "A4 450" });
    assertClose((await frequencies(69))[0], 450, 1e-6, "A4 sounds");

    await drag(200);
    assert.equal(await text("#ref-pitch-value"), "480.0 Hz");
    assert.match(await rotation(), /rotate\(135deg\)/);
    await drag(-10);
    assert.equal(await text("#ref-pitch-value"), "475.0 Hz");
    await eventually(async () => (await native("getMasterTune")) === 475, { what: "A4 475" });

    // The knob only follows the mouse while pressed.
    await page.mouse.move(x, y - 50);
    assert.equal(await text("#ref-pitch-value"), "475.0 Hz");

    await resetEngine();
});

test("the file buttons answer through the dialog seam; a loaded .scl refreshes the panel, a .kbm does not", async () => {
    await openPage();
    await showTuningTab();

    const saved = path.join(files, "saved.scl");
    await host.command(`dialog ${saved}`);
    await page.click("#btn-save-scl");
    await eventually(() => existsSync(saved), { what: "the saved .scl" });
    assert.match(readFileSync(saved, "utf8"), /\r\n!\r\n12-TET Standard\r\n12\r\n100\.000000\r\n/);

    const exported = path.join(files, "doc.html");
    await host.command(`dialog ${exported}`);
    await page.click("#btn-export-html");
    await eventually(() => existsSync(exported), { what: "the exported page" });
    assert.match(readFileSync(exported, "utf8"), /^<!DOCTYPE html>/);

    const mapping = path.join(files, "map.kbm");
    await host.command(`dialog ${mapping}`);
    await page.click("#btn-save-kbm");
    await eventually(() => existsSync(mapping), { what: "the saved .kbm" });

    // A cancelled load changes nothing, and neither does a mapping.
    await host.command("dialog cancel");
    await page.click("#btn-load-scl");
    await host.command(`dialog ${mapping}`);
    await page.click("#btn-load-kbm");
    await page.waitForTimeout(300);
    assert.equal(await text("#scale-name-display"), "12-TET Standard");
    assert.equal(await text(".interval-list-header"), "Intervals (12 notes)");

    // The name is shown as text: markup in a file stays markup-free on the page.
    const scale = path.join(files, "just.scl");
    writeFileSync(scale, "! just.scl\r\n<b>Just</b> triad & fifth\r\n3\r\n9/8\r\n5/4\r\n2/1\r\n");
    await host.command(`dialog ${scale}`);
    await page.click("#btn-load-scl");
    await eventually(async () => (await text(".interval-list-header")) === "Intervals (3 notes)", { what: "the .scl shown" });
    assert.equal(await text("#scale-name-display"), "<b>Just</b> triad & fifth");
    assert.equal(await page.$$eval("#scale-name-display *", (n) => n.length), 0);
    assert.deepEqual(await intervalValues(), ["0.0", "203.9", "386.3", "1200.0"]);
    assert.ok(!consoleLines.some((l) => l.startsWith("[TuningPanel]")), consoleLines.join("\n"));

    await resetEngine();
});

test("the views: one shown at a time, the 12-TET circle, polar dots, matrix cells, True Keys and the mode table", async () => {
    await openPage();
    await showTuningTab();

    const modes = ["circle", "polar", "matrix", "truekeys", "rotation"];
    for (const mode of modes) {
        await page.click(`.viz-btn[data-mode=${mode}]`);
        assert.deepEqual(await page.$$eval(".viz-view", (views) => views.filter((v) => getComputedStyle(v).display !== "none").map((v) => v.id)),
            [`${mode}-view`]);
        assert.deepEqual(await page.$$eval(".viz-btn.active", (b) => b.map((x) => x.dataset.mode)), [mode]);
    }

    await page.click(".viz-btn[data-mode=circle]");
    const spokes = await page.$$eval("#interval-lines line", (lines) => lines.map((l) =>
        ["x1", "y1", "x2", "y2", "data-degree"].map((a) => Number(l.getAttribute(a)))));
    const labels = await page.$$eval("#degree-labels text", (nodes) => nodes.map((t) =>
        [Number(t.getAttribute("x")), Number(t.getAttribute("y")), t.textContent, t.getAttribute("text-anchor")]));
    assert.equal(spokes.length, 12);
    assert.equal(await page.$$eval("#interval-lines circle", (d) => d.length), 12);
    for (let i = 0; i < 12; ++i) {
        const angle = (i / 12) * 2 * Math.PI - Math.PI / 2;
        const [x1, y1, x2, y2, degree] = spokes[i];
        assert.deepEqual([x1, y1, degree], [160, 160, i]);
        assertClose(x2, 160 + 125 * Math.cos(angle), 1e-9, `spoke ${i} x`);
        assertClose(y2, 160 + 125 * Math.sin(angle), 1e-9, `spoke ${i} y`);
        assertClose(labels[i][0], 160 + 141 * Math.cos(angle), 1e-9, `label ${i} x`);
        assertClose(labels[i][1], 160 + 141 * Math.sin(angle), 1e-9, `label ${i} y`);
        assert.equal(labels[i][2], noteNames[i]);
    }
    assert.deepEqual([spokes[0][2], spokes[0][3], spokes[3][2], spokes[3][3]].map(Math.round), [160, 35, 285, 160]);

    // Polar: degree d of 12-TET sits d/12 of the radius out; C at the centre, nothing between.
    await page.click(".viz-btn[data-mode=polar]");
    const pixels = await page.$eval("#polar-canvas", (canvas) => {
        const context = canvas.getContext("2d");
        const at = (x, y) => [...context.getImageData(x, y, 1, 1).data];
        const dot = (d) => {
            const angle = (d / 12) * 2 * Math.PI - Math.PI / 2, r = (d / 12) * 140;
            return at(Math.round(150 + r * Math.cos(angle)), Math.round(150 + r * Math.sin(angle)));
        };
        return { dots: [0, 3, 6, 9, 11].map(dot), gap: at(180, 100) };
    });
    for (const colour of pixels.dots)
        assert.deepEqual(colour, [0x8B, 0x73, 0x55, 255]);
    assert.equal(pixels.gap[3], 0);

    await page.click(".viz-btn[data-mode=matrix]");
    const cell = (row, column) => page.$eval(".matrix-table", (table, [r, c]) =>
        table.rows[r + 1].cells[c + 1].textContent, [row, column]);
    assert.equal(await cell(0, 7), "700.0");
    assert.equal(await cell(7, 0), "500.0");
    assert.equal(await cell(4, 4), "0.0");
    assert.equal(await page.$$eval(".matrix-table td", (cells) => cells.length), 144);

    await page.click(".viz-btn[data-mode=rotation]");
    assert.deepEqual(await texts(".rotation-table tr.current-tonic th"), ["C"]);
    assert.deepEqual(await page.$eval(".rotation-table", (t) => [...t.rows[3].cells].slice(1, 4).map((c) => c.textContent)),
        ["0.0", "100.0", "200.0"]);

    // True Keys from the reported frequencies.
    await page.click(".viz-btn[data-mode=truekeys]");
    const trueKeys = () => page.$$eval(".tk-interval", (rows) => rows.map((r) => [r.firstChild.textContent, r.querySelector(".tk-cents").textContent]));
    // The editor's timer reports every 33 ms, so a report and the view it draws are read in one go.
    const report = (notes, freqs) => page.evaluate(([notes, freqs]) => {
        window.updateHeldNotes(notes, freqs);
        const rows = [...document.querySelectorAll(".tk-interval")];
        return rows.length ? rows.map((r) => [r.firstChild.textContent, r.querySelector(".tk-cents").textContent])
            : document.getElementById("truekeys-view").textContent;
    }, [notes, freqs]);
    const c4 = 261.6256, hz = (cents) => c4 * 2 ** (cents / 1200);

    assert.equal(await report([60], [c4]), "Hold 2+ notes to see intervals");
    assert.equal(await report(undefined, undefined), "Hold 2+ notes to see intervals");
    assert.deepEqual(await report([67, 60], [hz(700), c4]), [["C4 → G4 (P5)", "700.0¢"]]);
    assert.deepEqual(await report([64, 67, 60], [hz(400), hz(700), c4]),
        [["C4 → E4 (M3)", "400.0¢"], ["E4 → G4 (m3)", "300.0¢"], ["Total span", "700.0¢"]]);
    assert.deepEqual(await report([60, 67], [c4, hz(686)]), [["C4 → G4 (P5)", "686.0¢"]]);
    // The window is strictly under 15 cents (just below 685: the frequency ratio carries rounding).
    assert.deepEqual(await report([60, 67], [c4, hz(684.99)]), [["C4 → G4 ", "685.0¢"]]);
    // A re-struck note ringing in two voices is listed twice.
    assert.deepEqual(await report([60, 60], [c4, hz(3)]), [["C4 → C4 ", "3.0¢"]]);

    // And from the notes that really sound, through the editor's timer (the first notes this host plays,
    // so no earlier voice still rings).
    await native("sendMidiNote", 60, 0.8, true);
    await native("sendMidiNote", 67, 0.8, true);
    await eventually(async () => JSON.stringify(await trueKeys()) === JSON.stringify([["C4 → G4 (P5)", "700.0¢"]]),
        { what: "True Keys from the timer" });
    await native("sendMidiNote", 60, 0, false);
    await native("sendMidiNote", 67, 0, false);
});

test("a played note lights its degree in #C0392B and the light follows the last note-off of that degree", async () => {
    await openPage();
    await showTuningTab();

    const look = () => page.$$eval("#interval-lines line", (lines) => lines.map((l) => {
        const dot = l.nextElementSibling;
        return [l.getAttribute("stroke"), l.getAttribute("stroke-width"), dot.getAttribute("fill"), dot.getAttribute("r")];
    }));
    const lit = async () => (await look()).flatMap((l, degree) => (l[0] === "#C0392B" ? [degree] : []));
    const waitLit = (degrees) => eventually(async () => JSON.stringify(await lit()) === JSON.stringify(degrees),
        { what: `degrees ${degrees} lit` });

    assert.deepEqual(await lit(), []);
    await native("sendMidiNote", 64, 0.8, true);
    await waitLit([4]);
    const spoke = await look();
    assert.deepEqual(spoke[4], ["#C0392B", "2.5", "#C0392B", "6"]);
    assert.deepEqual(spoke[5], ["#5C4033", "1.5", "#8B7355", "5"]);

    // Two notes of one degree: the spoke stays lit until the second of them ends.
    await native("sendMidiNote", 48, 0.8, true);
    await native("sendMidiNote", 60, 0.8, true);
    await waitLit([0, 4]);
    await native("sendMidiNote", 48, 0, false);
    await native("sendMidiNote", 64, 0, false);
    await waitLit([0]);
    await page.waitForTimeout(150);
    assert.deepEqual(await lit(), [0]);

    // Lights set while another view is shown appear when the circle returns.
    await page.click(".viz-btn[data-mode=polar]");
    await native("sendMidiNote", 67, 0.8, true);
    await native("sendMidiNote", 60, 0, false);
    await page.waitForTimeout(150);
    await page.click(".viz-btn[data-mode=circle]");
    await waitLit([7]);
    await native("sendMidiNote", 67, 0, false);
    await waitLit([]);

    // With the tonic on D the same key lights the degree counted from D.
    await page.click("#tonic-up");
    await page.click("#tonic-up");
    await native("sendMidiNote", 62, 0.8, true);
    await waitLit([0]);
    await native("sendMidiNote", 62, 0, false);
    await waitLit([]);

    await resetEngine();
});

// Where an element is on screen and whether a user sees it there: inside the tab's visible box
// (above the footer) and not covered by anything else at its top, middle and bottom.
const onScreen = (selector) => page.evaluate((sel) => {
    const element = document.querySelector(sel);
    const r = element.getBoundingClientRect();
    const tab = document.getElementById("tuning-tab").getBoundingClientRect();
    const footer = document.querySelector(".footer").getBoundingClientRect();
    const within = r.height > 0 && r.top >= tab.top && r.bottom <= Math.min(tab.bottom, footer.top);
    const x = r.left + r.width / 2;
    const seen = [r.top + 1, (r.top + r.bottom) / 2, r.bottom - 1].every((y) => element.contains(document.elementFromPoint(x, y)));
    return { within, seen, top: Math.round(r.top), bottom: Math.round(r.bottom) };
}, selector);

async function expectOnScreen(selector, what) {
    const where = await onScreen(selector);
    assert.deepEqual([where.within, where.seen], [true, true], `${what}: ${selector} at ${JSON.stringify(where)}`);
}

const tabScrolls = () => page.$eval("#tuning-tab", (t) => t.scrollHeight > t.clientHeight);
// The room a box's own scroll bars take: [vertical bar's width, horizontal bar's height].
const scrollBars = (selector) => page.$eval(selector, (e) => {
    const style = getComputedStyle(e);
    const borders = (a, b) => parseFloat(style[a]) + parseFloat(style[b]);
    return [e.offsetWidth - e.clientWidth - borders("borderLeftWidth", "borderRightWidth"),
            e.offsetHeight - e.clientHeight - borders("borderTopWidth", "borderBottomWidth")];
});
// Waits out the sections' opening transition.
const settle = () => page.waitForTimeout(450);

// Every control of the panel's side columns, as a user reaches it: scrolled into view, then clicked at
// its centre. Answers the controls where the click would land elsewhere or outside the tab.
const unreachableControls = () => page.evaluate(() => {
    const tab = document.getElementById("tuning-tab").getBoundingClientRect();
    const footer = document.querySelector(".footer").getBoundingClientRect();
    const controls = document.querySelectorAll(`.tuning-file-buttons button, .tuning-controls-panel :is(button, select,
        input, .ref-knob, .library-header, .generator-header, .library-item)`);
    return [...controls].flatMap((control) => {
        // Controls inside a closed section are not shown.
        if (control.closest("#library-content:not(.expanded), #generator-content:not(.expanded)"))
            return [];
        control.scrollIntoView({ block: "nearest" });
        const r = control.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        const inside = r.top >= tab.top && r.bottom <= Math.min(tab.bottom, footer.top) && r.left >= tab.left && r.right <= tab.right;
        const name = (e) => e ? e.id || e.className || e.tagName : "nothing";
        return control.contains(hit) && inside ? [] : [`${name(control)} (${control.textContent.trim()}) finds ${name(hit)}`];
    });
});

// The blocks of the right column, in the order shown: none may lie over another.
const overlappingBlocks = () => page.$$eval(".tuning-controls-panel > *", (blocks) => {
    const boxes = blocks.map((b) => [b.id || b.className, b.getBoundingClientRect()]);
    return boxes.flatMap(([name, r], i) => boxes.slice(i + 1)
        .filter(([, s]) => r.top < s.bottom && s.top < r.bottom && r.left < s.right && s.left < r.right)
        .map(([other]) => `${name} over ${other}`));
});

// The library entries a user sees whole in the list, once the list is scrolled into view.
const libraryEntriesShown = () => page.$eval("#library-list", (list) => {
    list.scrollIntoView({ block: "nearest" });
    const column = document.querySelector(".tuning-controls-panel").getBoundingClientRect();
    const box = list.getBoundingClientRect();
    const top = Math.max(box.top + list.clientTop, column.top), bottom = Math.min(box.top + list.clientTop + list.clientHeight, column.bottom);
    return [...list.querySelectorAll(".library-item")].filter((item) => {
        const r = item.getBoundingClientRect();
        return r.top >= top && r.bottom <= bottom;
    }).length;
});

test("with the generator open, with and without the library, every file button, Generate and every other control can be clicked", async () => {
    await openPage();
    await showTuningTab();
    const fileButtons = ["#btn-load-scl", "#btn-load-kbm", "#btn-save-scl", "#btn-save-kbm", "#btn-export-html"];

    await page.click(".generator-header");
    await settle();
    for (const type of ["edo", "harmonic", "rank2"]) {
        await page.selectOption("#generator-type", type);
        // All in view at once, the column unscrolled.
        for (const selector of [...fileButtons, "#btn-generate", "#generator-inputs", "#ref-pitch-knob"])
            await expectOnScreen(selector, `${type} generator open`);
        assert.deepEqual(await unreachableControls(), [], `${type} generator open`);
        assert.deepEqual(await overlappingBlocks(), [], `${type} generator open`);
    }
    assert.equal(await tabScrolls(), false);
    await page.screenshot({ path: artifactPath("tuning-generator-open.png") });

    // The library opened as well: its list shows five entries, and the column scrolls to the rest.
    await page.click(".library-header");
    await eventually(async () => (await page.$$(".library-item")).length > 0, { what: "the library list" });
    await settle();
    assert.ok((await libraryEntriesShown()) >= 5, `${await libraryEntriesShown()} library entries shown`);
    await page.screenshot({ path: artifactPath("tuning-library-and-generator-open.png") });
    for (const type of ["rank2", "edo"]) {
        await page.selectOption("#generator-type", type);
        assert.deepEqual(await unreachableControls(), [], `library and ${type} generator open`);
        assert.deepEqual(await overlappingBlocks(), [], `library and ${type} generator open`);
        for (const selector of fileButtons)
            await expectOnScreen(selector, `library and ${type} generator open`);
    }
    assert.equal(await tabScrolls(), false);
    assert.equal((await scrollBars(".tuning-controls-panel"))[0], 8, "the column shows its scroll bar");
    await page.$eval("#btn-generate", (b) => b.scrollIntoView({ block: "nearest" }));
    await page.screenshot({ path: artifactPath("tuning-library-and-generator-open-at-generate.png") });

    // The library alone.
    await page.click(".generator-header");
    await settle();
    assert.ok((await libraryEntriesShown()) >= 5, `${await libraryEntriesShown()} library entries shown, library alone`);
    assert.deepEqual(await unreachableControls(), [], "library alone");
    assert.equal(await tabScrolls(), false);
    await page.screenshot({ path: artifactPath("tuning-library-open.png") });

    // Reopened below the library, the generator scrolls into view whole, and Generate works from there.
    await page.$eval(".tuning-controls-panel", (c) => { c.scrollTop = 0; });
    await page.click(".generator-header");
    await settle();
    await expectOnScreen("#generator-section", "the reopened generator");
    const shown = await page.locator("#btn-generate").boundingBox();
    await page.mouse.click(shown.x + shown.width / 2, shown.y + shown.height / 2);
    await eventually(async () => (await text("#scale-name-display")) === "19-EDO", { what: "19-EDO generated" });

    // And so do the file buttons: a click at the centre of Save .SCL saves.
    const saved = path.join(files, "clicked.scl");
    await host.command(`dialog ${saved}`);
    const save = await page.locator("#btn-save-scl").boundingBox();
    await page.mouse.click(save.x + save.width / 2, save.y + save.height / 2);
    await eventually(() => existsSync(saved), { what: "the .scl saved from a click" });
    await resetEngine();
});

test("the interval list's header stays on one line up to 128 notes", async () => {
    for (const notes of [12, 128]) {
        const scale = "[" + Array.from({ length: notes + 1 }, (_, i) => ((i * 1200) / notes).toFixed(4)).join(",") + "]";
        assert.equal(await native("applyGeneratedScale", scale, `${notes}-EDO`), true);
        await openPage();
        await showTuningTab();
        assert.equal(await text(".interval-list-header"), `Intervals (${notes} notes)`);
        const header = await page.$eval(".interval-list-header", (h) => {
            const range = document.createRange();
            range.selectNodeContents(h);
            const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
            return { lines: lines.size, fits: h.scrollWidth <= h.clientWidth };
        });
        assert.deepEqual(header, { lines: 1, fits: true }, `${notes} notes`);
        assert.equal((await scrollBars("#interval-list"))[0], 8, "the list shows its scroll bar");
    }
    await resetEngine();
});

test("the matrix and mode tables fit 12 columns in their view, and scroll with themed bars and headers in view only when wider", async () => {
    for (const notes of [12, 19, 31]) {
        const scale = "[" + Array.from({ length: notes + 1 }, (_, i) => ((i * 1200) / notes).toFixed(4)).join(",") + "]";
        assert.equal(await native("applyGeneratedScale", scale, `${notes}-EDO`), true);
        await openPage();
        await showTuningTab();

        for (const mode of ["matrix", "rotation"]) {
            const view = `#${mode}-view`;
            await page.click(`.viz-btn[data-mode=${mode}]`);
            assert.equal(await tabScrolls(), false, `${notes} notes, ${mode}: the tab grew`);
            const inColumn = await page.evaluate((v) => {
                const r = document.querySelector(v).getBoundingClientRect();
                const c = document.querySelector(".tuning-center-column").getBoundingClientRect();
                return r.left >= c.left && r.right <= c.right && r.top >= c.top && r.bottom <= c.bottom;
            }, view);
            assert.equal(inColumn, true, `${notes} notes, ${mode}: the view leaves its column`);

            // 12 columns fit the view's width, in text no smaller than 6 px; 19 and 31 are shown at
            // that size, wider and taller than the view.
            const fit = await page.$eval(view, (v) => {
                const table = v.querySelector("table");
                const box = v.getBoundingClientRect();
                return {
                    width: table.offsetWidth,
                    room: v.clientWidth,
                    font: parseFloat(getComputedStyle(table.querySelector("td")).fontSize),
                    columnsShown: [...table.rows[0].cells].filter((c) => {
                        const r = c.getBoundingClientRect();
                        return r.left >= box.left && r.right <= box.left + v.clientWidth;
                    }).length - 1,
                };
            });
            if (notes === 12) {
                assert.ok(fit.width <= fit.room && fit.columnsShown === 12 && fit.font >= 6, `${mode}: ${JSON.stringify(fit)}`);
                assert.deepEqual(await scrollBars(view), [0, 0], `12 notes, ${mode}: scroll bars`);
                await page.screenshot({ path: artifactPath(`tuning-${mode}-12.png`) });
                continue;
            }
            assert.ok(fit.width > fit.room && fit.columnsShown < notes && fit.font === 6, `${notes} notes, ${mode}: ${JSON.stringify(fit)}`);
            assert.deepEqual(await scrollBars(view), [notes > 19 ? 8 : 0, 8], `${notes} notes, ${mode}: scroll bars`);

            // Scrolled to the far corner, the header row still lines the view's top edge and the first
            // column its left edge (within the table's 1 px outer border), drawn over the cells.
            const sticky = await page.$eval(view, (v) => {
                v.scrollLeft = v.scrollWidth;
                v.scrollTop = v.scrollHeight;
                const rows = v.querySelector("table").rows;
                const box = v.getBoundingClientRect();
                const corner = rows[0].cells[0].getBoundingClientRect();
                const lastHeader = rows[0].cells[rows[0].cells.length - 1].getBoundingClientRect();
                const lastRowHead = rows[rows.length - 1].cells[0].getBoundingClientRect();
                const atEdge = (d) => d >= 0 && d <= 1;
                const hit = (r) => document.elementFromPoint(r.left + 3, r.top + 3).tagName;
                return {
                    scrolled: v.scrollLeft > 0 && (v.scrollTop > 0 || v.scrollHeight === v.clientHeight),
                    corner: atEdge(corner.left - box.left) && atEdge(corner.top - box.top),
                    headerRow: atEdge(lastHeader.top - box.top),
                    firstColumn: atEdge(lastRowHead.left - box.left),
                    drawnOver: [hit(corner), hit(lastHeader), hit(lastRowHead)].join(),
                };
            });
            assert.deepEqual(sticky, { scrolled: true, corner: true, headerRow: true, firstColumn: true, drawnOver: "TH,TH,TH" },
                `${notes} notes, ${mode}`);
            if (notes === 31)
                await page.screenshot({ path: artifactPath(`tuning-${mode}-31-scrolled.png`) });
        }
    }
    await resetEngine();
});

test("the pitch circle labels every degree while the labels have room, and every k-th one, none overlapping, where they would overprint", async () => {
    for (const { notes, thinned } of [{ notes: 31, thinned: false }, { notes: 128, thinned: true }]) {
        const scale = "[" + Array.from({ length: notes + 1 }, (_, i) => ((i * 1200) / notes).toFixed(4)).join(",") + "]";
        assert.equal(await native("applyGeneratedScale", scale, `${notes}-EDO`), true);
        await openPage();
        await showTuningTab();

        const drawn = await page.evaluate(() => {
            const labels = [...document.querySelectorAll("#degree-labels text")];
            const boxes = labels.map((l) => l.getBoundingClientRect());
            const overlaps = boxes.flatMap((a, i) => boxes.slice(i + 1)
                .filter((b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                .map((_, j) => `${labels[i].textContent} and ${labels[i + 1 + j].textContent}`));
            return { labels: labels.map((l) => Number(l.textContent)), overlaps,
                     spokes: document.querySelectorAll("#interval-lines line").length };
        });
        const step = drawn.labels[1];
        assert.deepEqual(drawn.labels, Array.from({ length: Math.ceil(notes / step) }, (_, i) => i * step), `${notes} notes`);
        assert.equal(step > 1, thinned, `${notes} notes: every ${step}. label`);
        assert.ok(drawn.labels.length >= 16, `${notes} notes: only ${drawn.labels.length} labels`);
        assert.deepEqual(drawn.overlaps, [], `${notes} notes`);
        assert.equal(drawn.spokes, notes);
    }

    // A sounding degree between two labels is lit all the same (degree 1 sounds on MIDI 61).
    const lit = () => page.$$eval("#interval-lines line", (lines) =>
        lines.filter((l) => l.getAttribute("stroke") === "#C0392B").map((l) => Number(l.dataset.degree)));
    await native("sendMidiNote", 61, 0.8, true);
    await eventually(async () => JSON.stringify(await lit()) === "[1]", { what: "degree 1 lit" });
    await page.screenshot({ path: artifactPath("tuning-circle-128.png") });
    await native("sendMidiNote", 61, 0, false);
    await eventually(async () => (await lit()).length === 0, { what: "degree 1 dark" });
    await resetEngine();
});
