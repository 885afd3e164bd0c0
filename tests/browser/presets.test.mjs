// The preset browser in a real browser, against the factory presets that the plug-in writes on its
// first run into the page host's own home. Where a test needs answers the plug-in cannot give (a
// dialog's result, a failing call, odd names) it answers them on the page instead, at the frontend
// library's boundary.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import path from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";

import { artifactPath, clearFakes, eventually, fakeNatives, openPage, parameterReaches, sleep, takeNativeCalls } from "./controls.mjs";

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

// Calls a native of the real editor directly, for a test's set-up.
const callNative = (name, ...args) => page.evaluate(async ([n, a]) => {
    const Juce = await import("/js/juce/index.js");
    return Juce.getNativeFunction(n)(...a);
}, [name, args]);

async function openDropdown() {
    await page.click("#preset-name-display");
    await eventually(dropdownOpen, { what: "the dropdown" });
}

async function consoleErrorAppears(prefix) {
    await eventually(() => consoleLines.some((l) => l.startsWith(prefix)), { what: `console "${prefix}"` });
}

beforeEach(async () => {
    await clearFakes(page);
    await page.mouse.click(300, 20); // closes an open dropdown
    await takeNativeCalls(page);
});

test("at start-up the name box shows the current preset, \"Default\" for an empty name", async () => {
    assert.ok(consoleLines.some((l) => l.startsWith("[Presets] Initialized with preset:")), consoleLines.join("\n"));
    assert.equal(await shownName(), (await callNative("getCurrentPreset")) || "Default");
});

describe("the dropdown", () => {
    test("lists the known categories first, the rest by locale order, and marks the current name exactly", async () => {
        // A user preset differing from a factory one only in case must not be marked.
        assert.equal(await callNative("savePreset", "Mine"), true);
        assert.equal(await callNative("savePreset", "underwater bell"), true);
        assert.equal(await callNative("loadPresetFromCategory", "Ambient", "Underwater Bell"), true);

        await openDropdown();
        assert.deepEqual(await dropdown(), [
            "# Ambient", "Distant Cathedral", "Ethereal Chime Pad", "Evolving Bronze Wash", "Frozen Steel Shimmer", "* Underwater Bell",
            "# User", "Mine", "underwater bell",
            "# Bright Bells", "Bright Clear Crotale", "Brilliant Bronze Plate", "Crisp Steel Bar", "Crystalline Steel Chime", "Sparkling Aluminum",
            "# Large Bells", "Cavernous Brass", "Deep Bronze Tower", "Grand Cathedral Bell", "Massive Iron Bell", "Slow Tolling Bell",
            "# Metallic", "Beating Bronze Gong", "Clanging Steel Plate", "Dark Iron Resonance", "Dense Bronze Gamelan", "Shimmering Bell Tree",
            "# Warm Bells", "Gentle Hand Bell", "Mellow Brass Bowl", "Soft Mallet Bronze", "Velvet Bronze Tone", "Warm Aluminum Bars",
        ]);
        await page.screenshot({ path: artifactPath("preset-dropdown.png") });

        // A header keeps it open; the name box and anywhere outside close it.
        await page.click(".preset-dropdown-header >> nth=1");
        assert.equal(await dropdownOpen(), true);
        await page.click("#preset-name-display");
        assert.equal(await dropdownOpen(), false);
        await openDropdown();
        await page.click(".tab[data-tab=instrument]");
        assert.equal(await dropdownOpen(), false);
    });

    test("an item that loads shows its name, closes the dropdown and sets the processor's parameters", async () => {
        await host.command("set bodyTime 1000");
        await host.command("set strikePosition 0.9");
        await openDropdown();
        await page.click("text=Deep Bronze Tower");
        await eventually(async () => (await shownName()) === "Deep Bronze Tower", { what: "the loaded name" });
        assert.equal(await dropdownOpen(), false);
        assert.deepEqual(await takeNativeCalls(page, "loadPresetFromCategory"),
            [["loadPresetFromCategory", "Large Bells", "Deep Bronze Tower"]]);
        await parameterReaches(host, "bodyTime", 3200, 0.5);
        await parameterReaches(host, "strikePosition", 0.25);
        assert.equal(await callNative("getCurrentPreset"), "Deep Bronze Tower");
    });

    test("an item the plug-in does not load keeps the shown name and says so on the console", async () => {
        await openDropdown();
        // The file goes after the list was read, so the plug-in finds nothing to load.
        rmSync(path.join(host.home, ".local/share/Tollvane/Presets/User/Mine.json"));
        const before = await shownName();
        await page.locator(".preset-dropdown-item", { hasText: /^Mine$/ }).click();
        await eventually(async () => !(await dropdownOpen()), { what: "the dropdown closed" });
        await consoleErrorAppears("[Presets] Load failed:");
        assert.equal(await shownName(), before);
        assert.deepEqual(await takeNativeCalls(page, "loadPresetFromCategory"), [["loadPresetFromCategory", "User", "Mine"]]);
    });

    test("reopens with the current preset in view, however it was scrolled when it closed", async () => {
        // Whether the current item is whole inside the list's box, clear of the sticky category header.
        const currentInView = () => page.evaluate(() => {
            const list = document.getElementById("preset-dropdown");
            const item = list.querySelector(".preset-dropdown-item.active");
            const box = list.getBoundingClientRect(), r = item.getBoundingClientRect();
            const inside = r.top >= box.top && r.bottom <= box.top + list.clientTop + list.clientHeight;
            const seen = [r.top + 1, r.bottom - 1].every((y) => document.elementFromPoint(r.left + r.width / 2, y) === item);
            return { inside, seen, scrollTop: list.scrollTop };
        });
        const scrollList = async (dy) => {
            const box = await page.locator("#preset-dropdown").boundingBox();
            await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
            await page.mouse.wheel(0, dy);
            await sleep(200);
        };

        for (const [category, name, scrolledTo, atTop] of [
            ["Ambient", "Distant Cathedral", 2000, true],
            ["Large Bells", "Grand Cathedral Bell", 2000, false],
            ["Warm Bells", "Warm Aluminum Bars", -2000, false],
        ]) {
            assert.equal(await callNative("loadPresetFromCategory", category, name), true);
            await openDropdown();
            await scrollList(scrolledTo);
            await page.click("#preset-name-display");
            await openDropdown();
            const view = await currentInView();
            assert.deepEqual([view.inside, view.seen], [true, true], `${name}: ${JSON.stringify(view)}`);
            assert.equal(view.scrollTop === 0, atTop, `${name} opens scrolled to ${view.scrollTop}`);
            await page.click("#preset-name-display");
        }
    });

    test("a failing list call leaves the dropdown closed and is logged", async () => {
        await fakeNatives(page, { getPresetListWithCategories: { throws: "no connection" } });
        await page.click("#preset-name-display");
        await consoleErrorAppears("[Presets] Failed to load preset list:");
        assert.equal(await dropdownOpen(), false);
    });
});

describe("arrows, Save and Load", () => {
    test("next and previous step through the presets, wrap at the ends and leave an open dropdown as it was", async () => {
        assert.equal(await callNative("loadPresetFromCategory", "Warm Bells", "Warm Aluminum Bars"), true);
        await openDropdown();
        const before = await dropdown();
        assert.ok(before.includes("* Warm Aluminum Bars"), before.join("\n"));

        await page.click("#preset-next");
        await eventually(async () => (await shownName()) === "Beating Bronze Gong", { what: "next" });
        await parameterReaches(host, "bodyTime", 3800, 0.5);
        assert.equal(await dropdownOpen(), true);
        assert.deepEqual(await dropdown(), before);

        await page.click("#preset-prev");
        await eventually(async () => (await shownName()) === "Warm Aluminum Bars", { what: "previous" });
        await parameterReaches(host, "bodyTime", 1400, 0.5);
        assert.equal(await dropdownOpen(), true);
        assert.deepEqual((await takeNativeCalls(page)).filter(([n]) => n.startsWith("select")),
            [["selectNextPreset"], ["selectPreviousPreset"]]);
    });

    test("an empty answer from an arrow shows \"Default\"", async () => {
        await fakeNatives(page, { selectPreviousPreset: { answer: "" } });
        await page.click("#preset-prev");
        await eventually(async () => (await shownName()) === "Default", { what: "previous" });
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

test("names holding markup show as text and run nothing; an empty category gets no header", async () => {
    const hostile = "<img src=x onerror=\"window.__ran=1\">";
    const names = [hostile, "Bells & Whistles", "\"Quoted\" 'Name'"];
    await fakeNatives(page, { getPresetListWithCategories: { answer: { [hostile]: names, "A & B": ["<b>bold</b>"], Empty: [] } },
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
