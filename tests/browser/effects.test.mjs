// The Effects tab in a real browser against the real processor: knobs (drag, wheel, typed entry),
// the delay mode selector and the bypass buttons.

import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";

import { artifactPath, eventually, gestures, openPage, parameterReaches, screenPixels, sleep, takeRelayEvents } from "./controls.mjs";

const CIRCLE = 2 * Math.PI * 18;
const ARC = CIRCLE * 0.75;

// Every knob: its parameter range (own units, skew) and the text at the parameter's default.
const knobs = [
    { id: "chorusRate", min: 0.1, max: 10, shown: "1.00 Hz" },
    { id: "chorusDepth", min: 0, max: 1, shown: "50%" },
    { id: "chorusMix", min: 0, max: 1, shown: "0%" },
    { id: "delayTime", min: 0.001, max: 2, shown: "375 ms" },
    { id: "delayFeedback", min: 0, max: 0.95, shown: "30%" },
    { id: "delayMix", min: 0, max: 1, shown: "0%" },
    { id: "eqLowGain", min: -12, max: 12, shown: "0.0 dB" },
    { id: "eqMidGain", min: -12, max: 12, shown: "0.0 dB" },
    { id: "eqMidFreq", min: 200, max: 8000, skew: 0.5, shown: "1000 Hz" },
    { id: "eqHighGain", min: -12, max: 12, shown: "0.0 dB" },
    { id: "reverbSize", min: 0, max: 1, shown: "50%" },
    { id: "reverbDamp", min: 0, max: 1, shown: "50%" },
    { id: "reverbPredelay", min: 0, max: 200, shown: "20 ms" },
    { id: "reverbMod", min: 0, max: 1, shown: "20%" },
    { id: "reverbShimmer", min: 0, max: 1, shown: "0%" },
    { id: "reverbMix", min: 0, max: 1, shown: "30%" },
];
const knob = (id) => knobs.find((k) => k.id === id);
const normalised = (k, x) => Math.pow((x - k.min) / (k.max - k.min), k.skew ?? 1);

let host, page, close, pageErrors;

before(async () => {
    ({ host, page, close, pageErrors } = await openPage());
    await page.click(".tab[data-tab=effects]");
});

after(async () => {
    await page?.screenshot({ path: artifactPath("effects-tab.png") });
    await page?.click(".tab[data-tab=tuning]");
    await page?.screenshot({ path: artifactPath("tuning-tab.png") });
    assert.deepEqual(pageErrors, []);
    assert.equal(await close?.(), 0);
});

const knobView = (id) => page.evaluate((k) => ({
    v: 1 - parseFloat(document.getElementById(k + "Vine").style.strokeDashoffset) / (2 * Math.PI * 18 * 0.75),
    text: document.getElementById(k + "Value").textContent,
}), id);

async function expectKnob(id, v, text) {
    let view;
    await eventually(async () => {
        view = await knobView(id);
        return Math.abs(view.v - v) < 1e-3 && (text === undefined || view.text === text);
    }, { what: `${id} at ${v} "${text}"` }).catch(() => {
        throw new Error(`${id} shows ${JSON.stringify(view)}, expected v ${v} and "${text}"`);
    });
}

async function restore(id, value) {
    await host.command(`set ${id} ${value}`);
    await expectKnob(id, normalised(knob(id), value));
}

test("the knobs sit in their rows in order, with the mode selector between Feedback and Mix", async () => {
    const rows = await page.evaluate(() => ["chorus", "delay", "reverb", "eq"].map((fx) =>
        [...document.querySelectorAll(`#${fx}-knobs > *`)].map((c) => c.querySelector(".knob-label").textContent)));
    assert.deepEqual(rows, [["Rate", "Depth", "Mix"], ["Time", "Feedback", "Mode", "Mix"],
                            ["Size", "Damp", "Pre-dly", "Mod", "Shimmer", "Mix"], ["Low", "Mid", "Mid Freq", "High"]]);
    assert.equal(await page.getAttribute("#chorusRateVine", "stroke-dasharray"), `${ARC.toFixed(2)} ${CIRCLE.toFixed(2)}`);
    assert.equal(await page.getAttribute("#chorusRateValue", "title"), "Double-click to edit");
});

test("every knob starts at its parameter, and a host change redraws it", async () => {
    for (const k of knobs)
        await expectKnob(k.id, normalised(k, await host.getParameter(k.id)), k.shown);

    for (const [id, value, text] of [["delayMix", 0.7, "70%"], ["chorusRate", 10, "10.00 Hz"], ["eqMidFreq", 200, "200 Hz"],
                                     ["eqLowGain", -12, "-12.0 dB"], ["delayTime", 2, "2000 ms"], ["reverbPredelay", 200, "200 ms"]]) {
        const before = await host.getParameter(id);
        await host.command(`set ${id} ${value}`);
        await expectKnob(id, normalised(knob(id), value), text);
        await restore(id, before);
    }
});

// The length of the vine the dash pattern leaves visible, walked along the circle as SVG draws it.
const visibleArc = (id) => page.evaluate((k) => {
    const vine = document.getElementById(k + "Vine");
    const style = getComputedStyle(vine);
    const listed = style.strokeDasharray.split(/[\s,]+/).map(parseFloat);
    const pattern = listed.length % 2 ? [...listed, ...listed] : listed; // an odd list repeats
    const period = pattern.reduce((a, b) => a + b, 0);
    const offset = parseFloat(style.strokeDashoffset);
    const length = vine.getTotalLength();
    const steps = 20000;
    let shown = 0;
    for (let i = 0; i < steps; ++i) {
        let at = ((((i + 0.5) / steps) * length + offset) % period + period) % period;
        for (let j = 0; j < pattern.length; at -= pattern[j++])
            if (at < pattern[j]) { shown += j % 2 === 0 ? 1 : 0; break; }
    }
    return (shown / steps) * length;
}, id);

// The knob's pixels in the vine's green (#6B8E23), as the screen shows them.
async function vinePixels(id) {
    const { data } = await screenPixels(page, page.locator(`#${id}Knob .knob-visual`));
    let count = 0;
    for (let i = 0; i < data.length; i += 4)
        if (Math.abs(data[i] - 0x6B) + Math.abs(data[i + 1] - 0x8E) + Math.abs(data[i + 2] - 0x23) < 60) ++count;
    return count;
}

test("a knob's arc grows from nothing at 0 % through half at 50 % to the whole 270 degrees at 100 %", async () => {
    const before = await host.getParameter("chorusMix");
    const pixels = {};
    for (const v of [0, 0.5, 1]) {
        await host.command(`set chorusMix ${v}`);
        await expectKnob("chorusMix", v);
        const arc = await visibleArc("chorusMix");
        assert.ok(Math.abs(arc - v * ARC) < 0.1, `at ${v * 100} % the visible arc is ${arc}, expected ${v * ARC}`);
        pixels[v] = await vinePixels("chorusMix");
    }
    assert.equal(pixels[0], 0, "green shown at 0 %");
    assert.ok(pixels[1] > 100, `only ${pixels[1]} green pixels at 100 %`);
    assert.ok(Math.abs(pixels[0.5] / pixels[1] - 0.5) < 0.1, `50 % shows ${pixels[0.5]} of ${pixels[1]} green pixels`);
    await restore("chorusMix", before);
});

describe("dragging and the wheel", () => {
    beforeEach(() => page.mouse.move(400, 300));

    test("200 px upward cover the whole range in one gesture; overshoot is not remembered", async () => {
        const visual = await page.locator("#chorusMixKnob .knob-visual").boundingBox();
        const x = visual.x + visual.width / 2;
        const y = visual.y + visual.height / 2;
        const [begunBefore, endedBefore] = await gestures(host, "chorusMix");
        await takeRelayEvents(page, "__juce__sliderchorusMix");

        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x, y - 100, { steps: 10 });
        await parameterReaches(host, "chorusMix", 0.5);
        await page.mouse.move(x + 30, y - 200, { steps: 10 });
        await parameterReaches(host, "chorusMix", 1);
        await page.mouse.move(x + 60, y - 260, { steps: 5 });
        await page.mouse.move(x + 60, y - 240, { steps: 2 }); // 20 px back down from the top
        await parameterReaches(host, "chorusMix", 0.9);
        await page.mouse.move(300, 500, { steps: 2 });
        await page.mouse.up();
        const final = await host.getParameter("chorusMix");

        const events = await takeRelayEvents(page, "__juce__sliderchorusMix");
        assert.equal(events[0], "sliderDragStarted");
        assert.equal(events.at(-1), "sliderDragEnded");
        assert.equal(events.filter((e) => e.startsWith("sliderDrag")).length, 2);
        await eventually(async () => (await gestures(host, "chorusMix"))[1] === endedBefore + 1, { what: "the gesture's end" });
        assert.deepEqual(await gestures(host, "chorusMix"), [begunBefore + 1, endedBefore + 1]);
        await expectKnob("chorusMix", final, Math.round(final * 100) + "%");

        // Released: moving on drags nothing.
        await page.mouse.move(300, 300, { steps: 2 });
        await sleep(100);
        assert.equal(await host.getParameter("chorusMix"), final);
        await restore("chorusMix", 0);
    });

    test("each wheel notch steps 0.02 whatever its size: up raises, down and no movement lower", async () => {
        const visual = await page.locator("#reverbSizeKnob .knob-visual").boundingBox();
        await page.mouse.move(visual.x + visual.width / 2, visual.y + visual.height / 2);
        const scrollBefore = await page.evaluate(() => document.getElementById("effects-tab").scrollTop);

        await page.mouse.wheel(0, -300);
        await parameterReaches(host, "reverbSize", 0.52);
        await page.mouse.wheel(0, 5);
        await parameterReaches(host, "reverbSize", 0.5);
        const prevented = await page.evaluate(() => {
            const event = new WheelEvent("wheel", { deltaY: 0, deltaX: 40, bubbles: true, cancelable: true });
            document.querySelector("#reverbSizeKnob .knob-visual").dispatchEvent(event);
            return event.defaultPrevented;
        });
        assert.equal(prevented, true);
        await parameterReaches(host, "reverbSize", 0.48);
        await expectKnob("reverbSize", 0.48, "48%");
        assert.equal(await page.evaluate(() => document.getElementById("effects-tab").scrollTop), scrollBefore);
        assert.deepEqual(await takeRelayEvents(page, "__juce__sliderreverbSize"), ["valueChanged", "valueChanged", "valueChanged"]);
        await restore("reverbSize", 0.5);
    });
});

describe("typed entry", () => {
    // knob, typed text, how it ends, the parameter afterwards (null: unchanged), the text shown afterwards
    const cases = [
        ["chorusDepth", "150", "Enter", 1, "100%"],
        ["chorusRate", "12.5", "Enter", 10, "10.00 Hz"],
        ["chorusMix", "40abc", "Enter", 0.4, "40%"],
        ["delayTime", "375", "Enter", 0.375, "375 ms"],
        ["delayFeedback", "junk", "Enter", null, "30%"],
        ["eqLowGain", "-6.5", "Enter", -6.5, "-6.5 dB"],
        ["eqHighGain", "-40", "Enter", -12, "-12.0 dB"],
        ["reverbMix", "80", "Escape", null, "30%"],
        ["reverbDamp", "75", "blur", 0.75, "75%"],
        ["eqMidFreq", "1000", "Enter", 1000, "1000 Hz"],
        ["eqMidFreq", "4000", "Enter", 4000, "4000 Hz"],
        ["eqMidFreq", "50", "Enter", 200, "200 Hz"],
    ];

    for (const [id, typed, ending, expected, text] of cases) {
        test(`${id}: "${typed}" then ${ending}`, async () => {
            const before = await host.getParameter(id);
            const [begun, ended] = await gestures(host, id);
            await page.dblclick(`#${id}Value`);
            const input = page.locator(`#${id}Value input`);
            assert.equal(await input.evaluate((i) => document.activeElement === i && i.selectionStart === 0
                                                    && i.selectionEnd === i.value.length), true);
            await input.fill(typed);
            if (ending === "blur") await page.click(".fx-title >> nth=0");
            else await input.press(ending);

            assert.equal(await page.locator(`#${id}Value input`).count(), 0);
            if (expected === null) {
                await sleep(100);
                assert.equal(await host.getParameter(id), before);
                assert.deepEqual(await gestures(host, id), [begun, ended]);
            } else {
                await parameterReaches(host, id, expected, id === "eqMidFreq" ? 1.01 : 1e-3);
                await eventually(async () => (await gestures(host, id))[1] === ended + 1, { what: "one gesture" });
                assert.deepEqual(await gestures(host, id), [begun + 1, ended + 1]);
            }
            await expectKnob(id, normalised(knob(id), await host.getParameter(id)), text);
            await restore(id, before);
        });
    }

    test("the entry starts from the shown number without its unit", async () => {
        await page.dblclick("#chorusRateValue");
        assert.equal(await page.locator("#chorusRateValue input").inputValue(), "1.00");
        await page.dblclick("#chorusRateValue input"); // ignored while editing
        assert.equal(await page.locator("#chorusRateValue input").count(), 1);
        await page.locator("#chorusRateValue input").press("Escape");
        assert.equal(await page.textContent("#chorusRateValue"), "1.00 Hz");
    });
});

describe("delay mode and bypass", () => {
    test("the mode selector sets the delay mode and follows the host", async () => {
        assert.equal(await page.inputValue("#delayModeSelect"), "0");
        await page.selectOption("#delayModeSelect", "1");
        await parameterReaches(host, "delayMode", 1);
        await host.command("set delayMode 0");
        await eventually(async () => (await page.inputValue("#delayModeSelect")) === "0", { what: "Normal from the host" });
        await host.command("set delayMode 1");
        await eventually(async () => (await page.inputValue("#delayModeSelect")) === "1", { what: "PingPong from the host" });
        await host.command("set delayMode 0");
    });

    const view = (fx) => page.evaluate((f) => {
        const button = document.getElementById(f + "BypassBtn");
        const section = document.getElementById(f + "Section");
        const row = getComputedStyle(section.querySelector(".fx-knobs"));
        return { text: button.textContent, button: button.classList.contains("bypassed"),
                 section: section.classList.contains("bypassed"), opacity: row.opacity, pointerEvents: row.pointerEvents };
    }, fx);
    const onView = { text: "On", button: false, section: false, opacity: "1", pointerEvents: "auto" };
    const offView = { text: "Off", button: true, section: true, opacity: "0.35", pointerEvents: "none" };

    for (const fx of ["chorus", "delay", "eq", "reverb"]) {
        test(`${fx}: the button bypasses the effect and dims its knobs, which then ignore the mouse`, async () => {
            assert.deepEqual(await view(fx), onView);
            await page.click(`#${fx}BypassBtn`);
            await parameterReaches(host, `${fx}Bypass`, 1);
            await eventually(async () => (await view(fx)).text === "Off", { what: `${fx} off` });
            await sleep(200); // the dimming's own transition
            assert.deepEqual(await view(fx), offView);

            const first = knobs.find((k) => k.id.startsWith(fx));
            const before = await host.getParameter(first.id);
            const visual = await page.locator(`#${first.id}Knob .knob-visual`).boundingBox();
            const x = visual.x + visual.width / 2, y = visual.y + visual.height / 2;
            await page.mouse.move(x, y);
            await page.mouse.down();
            await page.mouse.move(x, y - 60, { steps: 3 });
            await page.mouse.up();
            await page.mouse.move(x, y);
            await page.mouse.wheel(0, -100);
            const value = await page.locator(`#${first.id}Value`).boundingBox();
            await page.mouse.dblclick(value.x + value.width / 2, value.y + value.height / 2);
            await sleep(100);
            assert.equal(await host.getParameter(first.id), before);
            assert.equal(await page.locator(`#${first.id}Value input`).count(), 0);

            await page.click(`#${fx}BypassBtn`);
            await parameterReaches(host, `${fx}Bypass`, 0);
            await eventually(async () => (await view(fx)).text === "On", { what: `${fx} on` });

            await host.command(`set ${fx}Bypass 1`);
            await eventually(async () => (await view(fx)).section, { what: `${fx} bypassed by the host` });
            await host.command(`set ${fx}Bypass 0`);
            await eventually(async () => !(await view(fx)).section, { what: `${fx} back on` });
        });
    }
});
