// Each native called through the page's frontend library, in a real browser, against the page host.
// The host runs with its own home folder, so presets and files stay inside a temporary folder.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { PageHost, eventually, launchBrowser } from "./support.mjs";

const home = mkdtempSync(path.join(tmpdir(), "tollvane-natives-home-"));
process.env.HOME = home;
process.env.XDG_DATA_HOME = path.join(home, ".local/share");
process.env.XDG_CONFIG_HOME = path.join(home, ".config");
process.env.XDG_DOCUMENTS_DIR = path.join(home, "Documents");
mkdirSync(path.join(home, "Documents"), { recursive: true });

let host, browser, page;

before(async () => {
    host = await PageHost.start();
    browser = await launchBrowser();
    page = await browser.context.newPage();
    const lines = [];
    page.on("console", (m) => lines.push(m.text()));
    await page.goto(host.url);
    await eventually(() => lines.includes("[Tuning] Panel initialized successfully"), { what: "the tuning panel" });
});

after(async () => {
    await browser?.close();
    if (host)
        assert.equal(await host.stop(), 0);
    rmSync(home, { recursive: true, force: true });
});

// Calls a native from the page; undefined (no value) comes back as the text "void".
async function callNative(name, ...args) {
    return page.evaluate(async ([name, args]) => {
        const Juce = await import("/js/juce/index.js");
        const value = await Juce.getNativeFunction(name)(...args);
        return value === undefined || value === null ? "void" : value;
    }, [name, args]);
}

const twelve = "[0.000000,100.000000,200.000000,300.000000,400.000000,500.000000,600.000000,700.000000,800.000000,900.000000,1000.000000,1100.000000,1200.000000]";

test("the tuning natives answer as the page expects", async () => {
    const cases = [
        ["getTuningIntervals", [], twelve],
        ["getTuningName", [], "12-TET Standard"],
        ["generateEDO", [12, 1200], twelve],
        ["generateEDO", [12], "void"],
        ["generateHarmonicSeries", [40, 10], "[0.000000,53.272943,1200.000000]"],
        ["generateRank2", [700, 1200, 7], "[0.000000,200.000000,300.000000,500.000000,700.000000,900.000000,1000.000000,1200.000000]"],
        ["generateRank2", [700, 1200], "void"],
        ["getEmbeddedTuningCategories", [], '["Historical","Just Intonation","Equal Divisions","Non-Octave","World"]'],
        ["setTonicNote", [14], true],
        ["getTonicNote", [], 11],
        ["setTonicNote", [0], true],
        ["setMasterTune", [500], true],
        ["getMasterTune", [], 480],
        ["setOctaveStretch", [1.05], true],
        ["setOctaveStretch", [1], true],
        ["setSingleInterval", [1], false],
        ["setTemperamentPreset", [3], true],
        ["getTemperamentPreset", [], 3],
        ["loadEmbeddedTuning", ["EDO/19"], false],
        ["loadEmbeddedTuning", ["edo/19"], true],
        ["getTuningName", [], "19-EDO"],
        ["applyGeneratedScale", ["{}", "X"], false],
        ["applyGeneratedScale", ["[100,200,1200]", "X"], true],
        ["getTuningIntervals", [], "[0.000000,100.000000,200.000000,1200.000000]"],
        ["setTuningIntervals", ["[]"], true],
        ["getTuningIntervals", [], "[0.000000]"],
    ];

    for (const [name, args, expected] of cases)
        assert.deepEqual(await callNative(name, ...args), expected, `${name}(${JSON.stringify(args)})`);

    // The single-precision stretch widened; the page's channel carries it with 16 digits.
    await callNative("setOctaveStretch", 1.05);
    assert.ok(Math.abs(await callNative("getOctaveStretch") - Math.fround(1.05)) < 1e-15);
    assert.equal(await host.getParameter("tuning_masterTune"), 480);   // the host hears the page's A4
    const list = JSON.parse(await callNative("getEmbeddedTuningList"));
    assert.equal(list.length, 24);
    assert.deepEqual(list[0], { id: "historical/young1799", name: "Young 1799", category: "Historical", noteCount: 12 });
});

test("the preset natives answer as the browser expects", async () => {
    const categories = await callNative("getPresetListWithCategories");
    assert.deepEqual(Object.keys(categories), ["Ambient", "Bright Bells", "Large Bells", "Metallic", "Warm Bells"]);
    assert.equal(await callNative("loadPresetFromCategory", "Large Bells", "Deep Bronze Tower"), true);
    assert.equal(await callNative("getCurrentPreset"), "Deep Bronze Tower");
    assert.equal(await callNative("loadPresetFromCategory", "Large Bells"), false);
    assert.equal(await callNative("loadPreset", 5), false);
    assert.equal(typeof await callNative("selectNextPreset"), "string");
    assert.ok((await callNative("getPresetList")).length >= 25);

    await host.command("dialog cancel");
    assert.equal(await callNative("savePresetWithDialog"), "");
    await host.command(`dialog ${path.join(home, "Browser Bell.json")}`);
    assert.equal(await callNative("savePresetWithDialog"), "Browser Bell");
    assert.equal(await callNative("savePreset", "Second"), true);
    await host.command("dialog cancel");
    assert.equal(await callNative("loadPresetFromFile"), "");
});

test("the file natives answer through their dialogs", async () => {
    const scl = path.join(home, "Documents", "three.scl");
    writeFileSync(scl, "Three <b>notes</b>\n3\n9/8\n5/4\n2/1\n");
    const kbm = path.join(home, "Documents", "c.kbm");
    writeFileSync(kbm, "12\n0\n127\n60\n60\n261.625565\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    const masterTune = await callNative("getMasterTune");

    const steps = [
        [scl, "loadScalaFile", "Three <b>notes</b>"],
        ["cancel", "loadScalaFile", "void"],
        [kbm, "loadKBMFile", true],
        ["cancel", "loadKBMFile", false],
        [path.join(home, "out.scl"), "saveScalaFile", true],
        [path.join(home, "out.kbm"), "saveKBMFile", true],
        [path.join(home, "no such folder", "x.scl"), "saveScalaFile", false],
        [path.join(home, "doc.html"), "exportTuningHTML", true],
        ["cancel", "exportTuningHTML", false],
    ];

    for (const [answer, name, expected] of steps) {
        await host.command(`dialog ${answer}`);
        assert.deepEqual(await callNative(name), expected, `${name} answered by ${answer}`);
    }

    // The mapping keeps its own reference; master tune stays what it was and fine-tunes it.
    assert.equal(await callNative("getMasterTune"), masterTune);
    assert.ok(readFileSync(path.join(home, "out.scl"), "utf8").startsWith("! Three <b>notes</b>.scl\r\n!\r\n"));
    const page = readFileSync(path.join(home, "doc.html"), "utf8");
    assert.ok(page.includes("Three &lt;b&gt;notes&lt;/b&gt;") && !page.includes("<b>notes"));
    const item = (label, value) => `>${label}</span><span class="metadata-value">${value}<`;
    assert.ok(page.includes(item("Reference (A4)", `${masterTune.toFixed(1)} Hz`)));
    assert.ok(page.includes(item("Mapping Reference", `Note 60 at ${(261.625565 * masterTune / 440).toFixed(1)} Hz`)));
});

test("a call whose text holds a NUL character is answered with the native's failure value", async () => {
    const user = path.join(home, ".local/share/Tollvane/Presets/User");
    const cases = [
        ["savePreset", ["nul\u0000byte"], false],
        ["loadPreset", ["nul\u0000byte"], false],
        ["loadPresetFromCategory", ["Large Bells", "Deep\u0000Bronze Tower"], false],
        ["setTuningIntervals", ["[0,100\u0000]"], false],
    ];

    for (const [name, args, expected] of cases)
        assert.deepEqual(await callNative(name, ...args), expected, `${name}(${JSON.stringify(args)})`);

    assert.ok(!existsSync(path.join(user, "nul.json")) && !existsSync(path.join(user, "nulbyte.json")));
    assert.equal(await callNative("savePreset", "After NUL"), true);
});
