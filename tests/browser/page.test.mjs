// The plug-in's page in a real browser, served by the page host from the real processor and editor.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { PageHost, artifactPath, eventually, launchBrowser } from "./support.mjs";

const servedPaths = [
    "/",
    "/index.html",
    "/js/juce/index.js",
    "/js/juce/check_native_interop.js",
    "/img/snail.png",
    "/js/tuning-panel.js",
    "/css/tuning-panel.css",
];

let host, browser, page;
const requestedPaths = [];
const consoleLines = [];

// The page's own copy of JUCE's frontend library (the module map hands back the same instance).
const juce = "const Juce = await import('/js/juce/index.js');";

before(async () => {
    host = await PageHost.start();
    browser = await launchBrowser();
    page = await browser.context.newPage();
    page.on("request", (request) => requestedPaths.push(new URL(request.url()).pathname));
    page.on("console", (message) => consoleLines.push(message.text()));
    await page.goto(host.url);
    await eventually(() => consoleLines.includes("[Tuning] Panel initialized successfully"), { what: "the tuning panel" });
});

after(async () => {
    if (page)
        await page.screenshot({ path: artifactPath("page.png") });
    await browser?.close();
    if (host)
        assert.equal(await host.stop(), 0);
});

test("the page requests only the served paths, and each of them once", () => {
    const expected = servedPaths.filter((p) => p !== "/index.html").sort();
    assert.deepEqual([...requestedPaths].sort(), expected);
    // Chromium probes /favicon.ico on its own (the page never asks for it); nothing else may miss.
    const missing = host.missingResources().filter((l) => l !== "Tollvane: Resource not found: /favicon.ico");
    assert.deepEqual(missing, []);
});

test("the page learns every relay by kind in options order, and the 36 natives in registration order", async () => {
    const data = await page.evaluate(() => window.__JUCE__.initialisationData);
    const optionsOrder = [
        "strikePosition", "malletHardness", "damping", "overtoneBrightness", "acousticBrightness", "airAbsorption",
        "airAbsorptionTime", "material", "inharmonicity", "bloomSpeed", "bloomAmount", "bloomFineEnabled", "bloomSpeedLow",
        "bloomSpeedMid", "bloomSpeedHigh", "bloomAmountLow", "bloomAmountMid", "bloomAmountHigh", "shimmer", "unisonCount",
        "unisonDetune", "octaveBlendSub", "octaveBlendOct", "stereoSpread", "partialTuning", "pitchEnvelope", "pitchEnvTime",
        "nonlinearEffects", "attackLevel", "humanize", "lpFilterEnabled", "lpFilterCutoff", "highFidelity", "outputGain",
        "chorusRate", "chorusDepth", "chorusMix", "delayTime", "delayFeedback", "delayMix", "eqLowGain", "eqMidGain",
        "eqMidFreq", "eqHighGain", "reverbSize", "reverbDamp", "reverbPredelay", "reverbMix", "reverbMod", "reverbShimmer",
        "delayMode", "chorusBypass", "delayBypass", "eqBypass", "reverbBypass", "strikeTime", "brilliance", "bodyTime",
        "humSustain", "strikeNoiseChar", "velocityCurve", "tuning_masterTune", "tuning_octaveStretch",
        "tuning_pitchBendRange", "tuning_temperamentPreset",
    ];
    const comboBoxes = ["material", "delayMode", "strikeNoiseChar", "velocityCurve", "tuning_temperamentPreset"];
    const toggles = ["chorusBypass", "delayBypass", "eqBypass", "reverbBypass"];

    assert.deepEqual(data.__juce__comboBoxes, optionsOrder.filter((n) => comboBoxes.includes(n)));
    assert.deepEqual(data.__juce__toggles, optionsOrder.filter((n) => toggles.includes(n)));
    assert.deepEqual(data.__juce__sliders, optionsOrder.filter((n) => !comboBoxes.includes(n) && !toggles.includes(n)));
    assert.equal(data.__juce__sliders.length, 56);
    assert.equal(data.__juce__functions.length, 36);
    assert.deepEqual(data.__juce__functions.slice(0, 3), ["sendMidiNote", "getPresetList", "getPresetListWithCategories"]);
    assert.equal(data.__juce__functions.at(-1), "exportTuningHTML");
});

test("start-up runs its sections in order", () => {
    const initialised = consoleLines.indexOf("Tollvane v3.0.0 UI initialized - 36 sliders + 3 choice params + keyboard + tuning");
    const presets = consoleLines.indexOf("Tollvane preset browser initialized");
    const tuning = consoleLines.indexOf("[Tuning] Panel initialized successfully");
    assert.ok(initialised >= 0 && initialised < presets && presets < tuning, consoleLines.join("\n"));
});

test("the tabs switch the content and move the background plate", async () => {
    const state = () => page.evaluate(() => ({
        tabs: [...document.querySelectorAll(".tab.active")].map((t) => t.dataset.tab),
        contents: [...document.querySelectorAll(".tab-content.active")].map((c) => c.id),
        tuningPosition: document.getElementById("botanicalOverlay").classList.contains("tuning-position"),
    }));
    const overlayStyle = () => page.evaluate(() => {
        const style = getComputedStyle(document.getElementById("botanicalOverlay"));
        return { right: style.right, opacity: style.opacity };
    });
    const settle = () => page.waitForTimeout(600);

    assert.deepEqual(await state(), { tabs: ["instrument"], contents: ["instrument-tab"], tuningPosition: false });

    await page.click(".tab[data-tab=instrument]");
    assert.deepEqual(await state(), { tabs: ["instrument"], contents: ["instrument-tab"], tuningPosition: false });

    await page.click(".tab[data-tab=tuning]");
    assert.deepEqual(await state(), { tabs: ["tuning"], contents: ["tuning-tab"], tuningPosition: true });
    await settle();
    assert.deepEqual(await overlayStyle(), { right: "-80px", opacity: "0.18" });

    await page.click(".tab[data-tab=effects]");
    assert.deepEqual(await state(), { tabs: ["effects"], contents: ["effects-tab"], tuningPosition: false });
    await settle();
    assert.deepEqual(await overlayStyle(), { right: "-30px", opacity: "0.25" });

    await page.click(".tab[data-tab=instrument]");
    assert.deepEqual(await state(), { tabs: ["instrument"], contents: ["instrument-tab"], tuningPosition: false });
    assert.deepEqual(await overlayStyle(), { right: "-30px", opacity: "0.25" });
});

test("the frame and its fixed regions sit where the layout puts them", async () => {
    const boxes = await page.evaluate(() => {
        const box = (selector) => {
            const r = document.querySelector(selector).getBoundingClientRect();
            return [r.top, r.height];
        };
        const frame = document.querySelector(".plugin-container").getBoundingClientRect();
        return {
            frame: [frame.width, frame.height],
            header: box(".header"), tabBar: box(".tab-bar"), footer: box(".footer"),
            content: box("#instrument-tab"), overlay: box("#botanicalOverlay"),
        };
    });
    assert.deepEqual(boxes.frame, [800, 600]);
    // Offsets are from the frame's inner box, 3 px of border in from its edge.
    assert.deepEqual(boxes.header, [3, 50]);
    assert.deepEqual(boxes.tabBar, [53, 40]);
    assert.deepEqual(boxes.content, [93, 594 - 145]);
    assert.deepEqual(boxes.footer, [3 + 594 - 55, 55]);
    assert.ok(Math.abs(boxes.overlay[1] - 594 * 0.7125) < 1, `plate height ${boxes.overlay[1]}`);
});

test("a slider moved on the page sets the processor's parameter", async () => {
    await page.evaluate(`(async () => { ${juce}
        const s = Juce.getSliderState("delayMix");
        s.sliderDragStarted(); s.setNormalisedValue(0.25); s.sliderDragEnded(); })()`);
    await eventually(async () => (await host.getParameter("delayMix")) === 0.25, { what: "delayMix = 0.25" });
    // The host was told of the change, inside the page's drag gesture.
    const [changes, starts, ends] = (await host.command("host delayMix")).split(" ").slice(2).map(Number);
    assert.ok(changes >= 1, `${changes} changes`);
    assert.deepEqual([starts, ends], [1, 1]);

    await page.evaluate(`(async () => { ${juce} Juce.getToggleState("chorusBypass").setValue(true); })()`);
    await eventually(async () => (await host.getParameter("chorusBypass")) === 1, { what: "chorusBypass on" });
    assert.ok(Number((await host.command("host chorusBypass")).split(" ")[2]) >= 1, "the host saw no change");
});

test("a parameter changed in the processor moves the page's state", async () => {
    await host.command("set delayMix 0.7");
    await eventually(() => page.evaluate(`(async () => { ${juce}
        return Math.abs(Juce.getSliderState("delayMix").getScaledValue() - 0.7) < 1e-6; })()`), { what: "the page's delayMix" });

    await host.command("set material 2");
    await eventually(() => page.evaluate(`(async () => { ${juce}
        return Juce.getComboBoxState("material").getChoiceIndex() === 2; })()`), { what: "the page's material" });
});

test("a page opened again shows the levels of the moment; at rest the timer sends the page nothing", async () => {
    const meters = () => page.evaluate(() => ["meterLeft", "meterRight"].map((id) =>
        document.getElementById(id).style.getPropertyValue("--level") || "unset"));
    const reload = async () => {
        consoleLines.length = 0;
        await page.reload();
        await eventually(() => consoleLines.includes("[Tuning] Panel initialized successfully"), { what: "the reloaded page" });
    };

    await host.command("levels 0.5 0.25");
    await eventually(async () => JSON.stringify(await meters()) === JSON.stringify(["50%", "25%"]), { what: "meters 50 25" });
    await reload();
    await eventually(async () => JSON.stringify(await meters()) === JSON.stringify(["50%", "25%"]), { what: "meters after the reload" });

    await host.command("levels 0 0");
    await eventually(async () => JSON.stringify(await meters()) === JSON.stringify(["0%", "0%"]), { what: "meters at rest" });
    const calls = await page.evaluate(async () => {
        const counted = { levels: 0, held: 0 };
        const { updateMeterLevels, updateHeldNotes } = window;
        window.updateMeterLevels = (...a) => { ++counted.levels; updateMeterLevels(...a); };
        window.updateHeldNotes = (...a) => { ++counted.held; updateHeldNotes(...a); };
        await new Promise((r) => setTimeout(r, 500));
        Object.assign(window, { updateMeterLevels, updateHeldNotes });
        return counted;
    });
    assert.deepEqual(calls, { levels: 0, held: 0 });

    // A page that connects while all is quiet shows the rest state by itself.
    await reload();
    assert.deepEqual(await meters(), ["unset", "unset"]);
});

test("a native call round-trips, and the timer reports the note it played without a script to evaluate", async () => {
    // Values written into script texts would make a new text to compile on nearly every tick.
    // Playwright evaluates its own texts through eval too: only those naming a page global count.
    await page.evaluate(() => {
        window.seen = { on: [], held: [], levels: [], scripts: [] };
        const evaluate = window.eval;
        window.eval = (text) => {
            if (/updateMeterLevels|tuningNoteO|updateHeldNotes/.test(text))
                window.seen.scripts.push(text);
            return evaluate(text);
        };
        window.tuningNoteOn = (n) => window.seen.on.push(n);
        window.updateHeldNotes = (notes, freqs) => window.seen.held.push([notes, freqs]);
        window.updateMeterLevels = (l, r) => window.seen.levels.push([l, r]);
    });

    const answer = await page.evaluate(`(async () => { ${juce}
        return { value: await Juce.getNativeFunction("sendMidiNote")(200, 0.8, true) ?? "none" }; })()`);
    assert.deepEqual(answer, { value: true });
    assert.equal(await host.command("held"), `held 0 ${2n ** 63n}`);

    await host.command("levels 0.004 1.7");
    const seen = await eventually(() => page.evaluate(() =>
        window.seen.on.includes(127) && window.seen.levels.some(([l, r]) => l === 0 && r === 100)
            && window.seen.held.length > 0 && window.seen)
        , { what: "the timer's calls" });
    assert.deepEqual(seen.on, [127]);
    const [notes, freqs] = seen.held.at(-1);
    assert.deepEqual(notes, [127]);
    assert.ok(Math.abs(freqs[0] - 12543.8540) < 1e-3, `frequency ${freqs[0]}`);
    assert.deepEqual(seen.scripts, []);
});
