// Every control on the page against the processor's own text for the same value. The page writes
// its readouts itself, repeating ranges, units and value texts of the parameters; each control is
// read at its default, at both ends of its range and at two values between, and compared with
// what the processor's value-to-text makes of that value, so the two cannot drift apart unnoticed.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { eventually, openPage } from "./controls.mjs";

// The tuning panel shows its values through the tuning natives, not through these relays.
const withoutReadout = ["tuning_masterTune", "tuning_octaveStretch", "tuning_pitchBendRange", "tuning_temperamentPreset"];

// The three switches the page shows as check-box rows, by the check box that shows each.
const checkBoxes = { bloomFineEnabled: "bloom-fine-checkbox", lpFilterEnabled: "lp-filter-checkbox", highFidelity: "hi-fi-checkbox" };

// Where along its range (own units) each slider is set besides its default.
const sliderPositions = [0, 0.3, 0.7, 1];

// What the page shows today where the processor shows something else, each a fault in one of the
// two that is reported and kept here until it is decided, so that neither it nor a new one goes by
// unnoticed. The bloom times: where a value's time comes to a half millisecond the page rounds it
// up, in double precision (Math.round), while the processor rounds it to even, in float
// (juce::roundToInt); so the defaults of 0.5 show 213 and 133 ms on the page and 212 and 132 ms
// to the host, and 0.3 (137.5 ms) shows 137 ms on the page, 138 ms to the host.
const knownDifferences = [
    { id: "bloomSpeed", value: 0.5, page: "213 ms", processor: "212 ms" },
    { id: "bloomSpeedLow", value: 0.5, page: "133 ms", processor: "132 ms" },
    { id: "bloomSpeedMid", value: 0.5, page: "213 ms", processor: "212 ms" },
    { id: "bloomSpeed", value: 0.3, page: "137 ms", processor: "138 ms" },
    { id: "bloomSpeed", value: 0.7, page: "287 ms", processor: "288 ms" },
    { id: "bloomSpeedLow", value: 0.7, page: "179 ms", processor: "180 ms" },
    { id: "bloomSpeedMid", value: 0.3, page: "137 ms", processor: "138 ms" },
    { id: "bloomSpeedMid", value: 0.7, page: "287 ms", processor: "288 ms" },
];

let host, page, close, pageErrors, relays;

before(async () => {
    ({ host, page, close, pageErrors } = await openPage());
    relays = await page.evaluate(() => {
        const data = window.__JUCE__.initialisationData;
        return { sliders: data.__juce__sliders, comboBoxes: data.__juce__comboBoxes, toggles: data.__juce__toggles };
    });
});

after(async () => {
    assert.deepEqual(pageErrors, []);
    assert.equal(await close?.(), 0);
});

// What the page shows for a parameter, and in which kind of control.
function pageShows(id) {
    return page.evaluate(({ pid, checkBoxes }) => {
        const readout = document.querySelector(`.param-value[data-value="${pid}"]`)
            ?? document.querySelector(`.knob-value[id="${pid}Value"]`);
        if (readout)
            return { control: "readout", text: readout.textContent };

        const group = document.querySelector(`.choice-group[data-param="${pid}"]`);
        if (group)
            return { control: "choice buttons", text: group.querySelector(".choice-button.active")?.textContent ?? "" };

        const select = document.getElementById(pid + "Select");
        if (select)
            return { control: "select", text: select.selectedOptions[0]?.textContent ?? "" };

        const bypass = document.getElementById(pid + "Btn");
        if (bypass)
            return { control: "bypass button", text: bypass.textContent };

        const checkBox = checkBoxes[pid] && document.getElementById(checkBoxes[pid]);
        if (checkBox)
            return { control: "check box", text: checkBox.textContent };

        return null;
    }, { pid: id, checkBoxes });
}

// The processor's text for the value the parameter holds now.
async function processorShows(id) {
    const value = await host.getParameter(id);
    const reply = await host.command(`text ${id} ${value}`);
    return { value, text: reply.slice(`text ${id} `.length) };
}

// Sets the parameter as host automation does and waits until the page's relay state holds it.
async function setFromHost(id, value) {
    await host.command(`set ${id} ${value}`);
    const held = await host.getParameter(id);
    await eventually(() => page.evaluate(async ({ pid, target }) => {
        const Juce = await import("/js/juce/index.js");
        const data = window.__JUCE__.initialisationData;
        if (data.__juce__comboBoxes.includes(pid))
            return Juce.getComboBoxState(pid).getChoiceIndex() === Math.round(target);
        if (data.__juce__toggles.includes(pid))
            return Juce.getToggleState(pid).getValue() === target > 0.5;
        return Math.abs(Juce.getSliderState(pid).getScaledValue() - target) <= 1e-6 * Math.max(1, Math.abs(target));
    }, { pid: id, target: held }), { what: `the page's ${id} at ${held}` });
}

// A number with its unit, in a common unit for each quantity, and the step its decimals resolve.
const units = {
    "": ["count", 1], ms: ["time", 1], s: ["time", 1000], Hz: ["frequency", 1], kHz: ["frequency", 1000],
    "%": ["percent", 1], ct: ["cents", 1], cents: ["cents", 1], dB: ["gain", 1],
};

function reading(text, { fraction }) {
    const match = /^(-?\d+)(?:\.(\d+))?\s*(\S*)$/.exec(text.trim());
    if (!match || !(match[3] in units))
        return null;
    const [quantity, unitFactor] = units[match[3]];
    // The processor's "%" parameters of range 0-1 hold a fraction; the page shows the percentage.
    const factor = unitFactor * (fraction && match[3] === "%" ? 100 : 1);
    const decimals = match[2]?.length ?? 0;
    return { quantity, value: Number(match[2] ? `${match[1]}.${match[2]}` : match[1]) * factor, step: factor / 10 ** decimals };
}

// Whether the page's readout and the processor's text say the same. Two numbers agree when the one
// shown more coarsely is the other rounded to its step: a half may go either way, since the finer
// text is itself rounded.
function agree(id, control, pageText, processorText, range) {
    switch (control) {
        case "readout": {
            const shown = reading(pageText, { fraction: false });
            const meant = reading(processorText, { fraction: range.end <= 1 });
            if (!shown || !meant)
                return pageText === processorText;
            const step = Math.max(shown.step, meant.step);
            return shown.quantity === meant.quantity && Math.abs(shown.value - meant.value) <= step / 2 + 1e-9 * Math.max(1, Math.abs(meant.value));
        }
        case "choice buttons": // the page's own short labels for the choices
            return pageText !== "" && processorText.toLowerCase().startsWith(pageText.toLowerCase());
        case "select":
            return pageText === processorText;
        case "check box":
            return (pageText === "\u2713") === (processorText === "On");
        case "bypass button": // shows whether the effect runs: the opposite of its bypass
            return pageText === (processorText === "On" ? "Off" : "On");
    }
    throw new Error(`${id}: no comparison for a ${control}`);
}

function rangeOf(id) {
    return page.evaluate(async (pid) => {
        const Juce = await import("/js/juce/index.js");
        const data = window.__JUCE__.initialisationData;
        if (data.__juce__comboBoxes.includes(pid))
            return { start: 0, end: Juce.getComboBoxState(pid).properties.choices.length - 1, choice: true };
        if (data.__juce__toggles.includes(pid))
            return { start: 0, end: 1, choice: true };
        const { start, end } = Juce.getSliderState(pid).properties;
        return { start, end, choice: false };
    }, id);
}

test("every parameter but the tuning panel's has a control on the page", async () => {
    const all = [...relays.sliders, ...relays.comboBoxes, ...relays.toggles];
    assert.equal(all.length, 65);
    const missing = [];
    for (const id of all)
        if (!withoutReadout.includes(id) && !(await pageShows(id)))
            missing.push(id);
    assert.deepEqual(missing, []);
});

test("every control shows what the processor's own text says, at its default and across its range", async () => {
    const ids = [...relays.sliders, ...relays.comboBoxes, ...relays.toggles].filter((id) => !withoutReadout.includes(id));
    const differences = [];

    const compare = async (id, range) => {
        const shown = await pageShows(id);
        const meant = await processorShows(id);
        if (!agree(id, shown.control, shown.text, meant.text, range))
            differences.push({ id, value: meant.value, page: shown.text, processor: meant.text });
    };

    // Defaults first, as the page shows them at start-up.
    const ranges = {};
    for (const id of ids) {
        ranges[id] = await rangeOf(id);
        await compare(id, ranges[id]);
    }

    for (const id of ids) {
        const { start, end, choice } = ranges[id];
        const values = choice ? Array.from({ length: end - start + 1 }, (_, i) => start + i)
                              : sliderPositions.map((p) => start + p * (end - start));
        for (const value of values) {
            await setFromHost(id, value);
            await compare(id, ranges[id]);
        }
    }

    assert.deepEqual(differences, knownDifferences);
});

test("the CPU warning rates each material's decay as the bell voice does", async () => {
    // The longest estimate: body time, hum sustain and damping at the top of their ranges.
    for (const id of ["bodyTime", "humSustain", "damping"]) {
        const { end } = await rangeOf(id);
        await setFromHost(id, end);
    }
    const bodySeconds = (await host.getParameter("bodyTime")) / 1000;

    const { end: lastMaterial } = await rangeOf("material");
    for (let material = 0; material <= lastMaterial; ++material) {
        await setFromHost("material", material);
        const factor = Number((await host.command(`decay ${material}`)).split(" ")[2]);
        // The page's estimate: body time x the material's decay x (1 + 2 hum sustain) x (1 + 1.5 damping).
        const expected = bodySeconds * factor * 3 * 2.5;
        const shown = await page.evaluate(() => ({
            visible: document.getElementById("cpu-warning").classList.contains("visible"),
            text: document.getElementById("cpu-warning-estimate").textContent,
        }));
        assert.ok(shown.visible, `material ${material}: the warning shows`);
        const seconds = Number(/^~(\d+)s$/.exec(shown.text)?.[1]);
        assert.ok(Math.abs(seconds - expected) <= 0.5 + 1e-6, `material ${material}: the page estimates ${shown.text}, the voice's decay gives ${expected.toFixed(2)} s`);
    }
});
