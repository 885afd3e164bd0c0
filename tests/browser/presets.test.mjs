// The preset browser in a real browser. The page's calls go to the real editor; where a test needs
// particular answers (a preset library, a dialog's result, a failing call) it answers them on the
// page instead, at the frontend library's boundary.

import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";

import { artifactPath, clearFakes, eventually, fakeNatives, openPage, sleep, takeNativeCalls } from "./controls.mjs";

let host, page, close, pageErrors, consoleLines;

before(async () => ({ host, page, close, pageErrors, consoleLines } = await openPage()));

after(async () => {
    assert.deepEqual(pageErrors, []);
    assert.equal(await close?.(), 0);
});

const shownName = () => page.locator("#preset-name-display").textContent();
const dropdownOpen = () => page.locator("#preset-dropdown").evaluate((d) => d.classList.contains("visible"));
const dropdown = () => page.evaluate(() => [...document.querySelectorAll("#preset-dropdown > *")].map((e) =>
    e.classList.contains("preset-dropdown-header") ? `# ${e.textContent}` : (e.classList.contains("active") ? `* ${e.textContent}` : e.textContent)));
const setName = (name) => page.evaluate((n) => { document.getElementById("preset-name-display").textContent = n; }, name);

async function consoleErrorAppears(prefix) {
    await eventually(() => consoleLines.some((l) => l.startsWith(prefix)), { what: `console "${prefix}"` });
}

const library = {
    "Warm Bells": ["Warm Aluminum Bars"],
    User: ["Mine", "mine 2"],
    Metallic: ["Steel Chime"],
    Ambient: ["Glass Choir", "glass choir", "Drift"],
    "Large Bells": ["Deep Bronze Tower"],
    "Bright Bells": ["Beating Bronze Gong"],
    Empty: [],
};

beforeEach(async () => {
    await clearFakes(page);
    await page.mouse.click(300, 20); // closes an open dropdown
    await takeNativeCalls(page);
});

test("at start-up the name box shows the current preset, \"Default\" for an empty name", async () => {
    assert.ok(consoleLines.some((l) => l.startsWith("[Presets] Initialized with preset:")), consoleLines.join("\n"));
    const current = await page.evaluate(async () => {
        const Juce = await import("/js/juce/index.js");
        return Juce.getNativeFunction("getCurrentPreset")();
    });
    assert.equal(await shownName(), current || "Default");
});

describe("the dropdown", () => {
    test("lists the known categories first, the rest by locale order, skips empty ones and marks the current name exactly", async () => {
        await fakeNatives(page, { getPresetListWithCategories: { answer: library }, getCurrentPreset: { answer: "Glass Choir" } });
        await page.click("#preset-name-display");
        await eventually(dropdownOpen, { what: "the dropdown" });
        assert.deepEqual(await dropdown(), [
            "# Ambient", "* Glass Choir", "glass choir", "Drift",
            "# User", "Mine", "mine 2",
            "# Bright Bells", "Beating Bronze Gong",
            "# Large Bells", "Deep Bronze Tower",
            "# Metallic", "Steel Chime",
            "# Warm Bells", "Warm Aluminum Bars",
        ]);
        await page.screenshot({ path: artifactPath("preset-dropdown.png") });

        // A header keeps it open; the name box and anywhere outside close it.
        await page.click(".preset-dropdown-header >> nth=1");
        assert.equal(await dropdownOpen(), true);
        await page.click("#preset-name-display");
        assert.equal(await dropdownOpen(), false);
        await page.click("#preset-name-display");
        await eventually(dropdownOpen, { what: "the dropdown again" });
        await page.click(".tab[data-tab=instrument]");
        assert.equal(await dropdownOpen(), false);
    });

    test("an item that loads shows its name and closes the dropdown", async () => {
        await fakeNatives(page, { getPresetListWithCategories: { answer: library }, getCurrentPreset: { answer: "Drift" },
                                  loadPresetFromCategory: { answer: true } });
        await page.click("#preset-name-display");
        await page.click("text=Deep Bronze Tower");
        await eventually(async () => (await shownName()) === "Deep Bronze Tower", { what: "the loaded name" });
        assert.equal(await dropdownOpen(), false);
        const calls = await takeNativeCalls(page, "loadPresetFromCategory");
        assert.deepEqual(calls, [["loadPresetFromCategory", "Large Bells", "Deep Bronze Tower"]]);
    });

    test("an item the plug-in does not load keeps the shown name and says so on the console", async () => {
        await setName("Kept Name");
        // The list is made up here; the load goes to the real plug-in, which has no such preset.
        await fakeNatives(page, { getPresetListWithCategories: { answer: { Metallic: ["No Such Preset"] } },
                                  getCurrentPreset: { answer: "Kept Name" } });
        await page.click("#preset-name-display");
        await page.click("text=No Such Preset");
        await eventually(async () => !(await dropdownOpen()), { what: "the dropdown closed" });
        await consoleErrorAppears("[Presets] Load failed:");
        assert.equal(await shownName(), "Kept Name");
        assert.deepEqual(await takeNativeCalls(page, "loadPresetFromCategory"),
            [["loadPresetFromCategory", "Metallic", "No Such Preset"]]);
    });

    test("a failing list call leaves the dropdown closed and is logged", async () => {
        await fakeNatives(page, { getPresetListWithCategories: { throws: "no connection" } });
        await page.click("#preset-name-display");
        await consoleErrorAppears("[Presets] Failed to load preset list:");
        assert.equal(await dropdownOpen(), false);
    });
});

describe("arrows, Save and Load", () => {
    test("next and previous show the answer (\"Default\" for an empty one) and leave an open dropdown as it was", async () => {
        await fakeNatives(page, { getPresetListWithCategories: { answer: library }, getCurrentPreset: { answer: "Drift" },
                                  selectNextPreset: { answer: "Steel Chime" }, selectPreviousPreset: { answer: "" } });
        await page.click("#preset-name-display");
        await eventually(dropdownOpen, { what: "the dropdown" });
        const before = await dropdown();

        await page.click("#preset-next");
        await eventually(async () => (await shownName()) === "Steel Chime", { what: "next" });
        assert.equal(await dropdownOpen(), true);
        assert.deepEqual(await dropdown(), before);

        await page.click("#preset-prev");
        await eventually(async () => (await shownName()) === "Default", { what: "previous" });
        assert.equal(await dropdownOpen(), true);
    });

    test("the real next and previous answer a name the page shows", async () => {
        await page.click("#preset-next");
        await sleep(200);
        const answer = await page.evaluate(async () => {
            const Juce = await import("/js/juce/index.js");
            return Juce.getNativeFunction("getCurrentPreset")();
        });
        assert.equal(await shownName(), answer || "Default");
        assert.deepEqual(await takeNativeCalls(page, "selectNextPreset"), [["selectNextPreset"]]);
    });

    for (const [button, native] of [["#preset-save", "savePresetWithDialog"], ["#preset-load", "loadPresetFromFile"]]) {
        test(`${button}: a cancelled dialog keeps the name, a chosen one is shown`, async () => {
            await setName("Before");
            await fakeNatives(page, { [native]: { answer: "" } });
            await page.click(button);
            await sleep(100);
            assert.equal(await shownName(), "Before");

            await fakeNatives(page, { [native]: { answer: "Chosen Name" } });
            await page.click(button);
            await eventually(async () => (await shownName()) === "Chosen Name", { what: "the chosen name" });
            assert.equal(await dropdownOpen(), false);
            assert.equal((await takeNativeCalls(page, native)).length, 2);
        });
    }

    for (const [button, native, prefix] of [
        ["#preset-prev", "selectPreviousPreset", "[Presets] Prev failed:"],
        ["#preset-next", "selectNextPreset", "[Presets] Next failed:"],
        ["#preset-save", "savePresetWithDialog", "[Presets] Save failed:"],
        ["#preset-load", "loadPresetFromFile", "[Presets] Load failed:"],
    ]) {
        test(`a failing ${native} keeps the name and logs "${prefix}"`, async () => {
            await setName("Steady");
            const errorsBefore = consoleLines.filter((l) => l.startsWith(prefix)).length;
            await fakeNatives(page, { [native]: { throws: "no connection" } });
            await page.click(button);
            await eventually(() => consoleLines.filter((l) => l.startsWith(prefix)).length > errorsBefore, { what: prefix });
            assert.equal(await shownName(), "Steady");
        });
    }
});

test("a long name is cut with an ellipsis inside the name box", async () => {
    const long = "An Exceedingly Long Preset Name That Cannot Possibly Fit In The Header Bar";
    await fakeNatives(page, { selectNextPreset: { answer: long } });
    await page.click("#preset-next");
    await eventually(async () => (await shownName()) === long, { what: "the long name" });
    const box = await page.evaluate(() => {
        const name = document.getElementById("preset-name-display");
        const next = document.getElementById("preset-next").getBoundingClientRect();
        return { cut: name.scrollWidth > name.clientWidth, ellipsis: getComputedStyle(name).textOverflow,
                 right: name.getBoundingClientRect().right, nextLeft: next.left, height: name.clientHeight };
    });
    assert.equal(box.cut, true);
    assert.equal(box.ellipsis, "ellipsis");
    assert.ok(box.right <= box.nextLeft, "the name box overlaps the next arrow");
    assert.ok(box.height < 30, "the name wraps");
});

test("names holding markup show as text and run nothing", async () => {
    const hostile = "<img src=x onerror=\"window.__ran=1\">";
    const names = [hostile, "Bells & Whistles", "\"Quoted\" 'Name'"];
    await fakeNatives(page, { getPresetListWithCategories: { answer: { [hostile]: names, "A & B": ["<b>bold</b>"] } },
                              getCurrentPreset: { answer: hostile }, loadPresetFromCategory: { answer: true } });
    await page.click("#preset-name-display");
    await eventually(dropdownOpen, { what: "the dropdown" });
    assert.deepEqual(await dropdown(), [`# ${hostile}`, `* ${hostile}`, ...names.slice(1), "# A & B", "<b>bold</b>"]);

    await page.locator(".preset-dropdown-item", { hasText: "onerror" }).click();
    await eventually(async () => (await shownName()) === hostile, { what: "the hostile name shown" });
    await sleep(200);
    assert.deepEqual(await page.evaluate(() => ({
        ran: window.__ran ?? null,
        elements: document.querySelectorAll(".preset-browser img, .preset-browser b").length,
    })), { ran: null, elements: 0 });
});
