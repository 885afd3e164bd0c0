// The Instrument tab in a real browser against the real processor: bar sliders, choice groups,
// check-box rows, the CPU warning and the output meter.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { artifactPath, eventually, openPage, parameterReaches } from "./controls.mjs";

// Every bar slider: its range (own units), the readout at the default, and readouts at chosen values.
const sliders = [
    { id: "strikePosition", min: 0, max: 1, shown: "50%" },
    { id: "malletHardness", min: 0, max: 1, shown: "50%" },
    { id: "damping", min: 0, max: 1, shown: "70%", cases: [[0.33, "33%"]] },
    { id: "overtoneBrightness", min: 0, max: 1, shown: "50%" },
    { id: "acousticBrightness", min: 0, max: 1, shown: "70%" },
    { id: "airAbsorption", min: 0, max: 1, shown: "0%" },
    { id: "airAbsorptionTime", min: 0.1, max: 10, skew: 0.5, interval: 0.1, shown: "2.0 s",
      cases: [[0.5, "500 ms"], [0.1, "100 ms"], [1, "1.0 s"], [10, "10.0 s"]] },
    { id: "inharmonicity", min: 0, max: 1, shown: "50%" },
    { id: "bloomSpeed", min: 0, max: 1, shown: "213 ms", cases: [[0, "25 ms"], [1, "400 ms"]] },
    { id: "bloomAmount", min: 0, max: 1, shown: "0%" },
    { id: "bloomSpeedLow", min: 0, max: 1, shown: "133 ms", fine: true, cases: [[0, "15 ms"], [1, "250 ms"]] },
    { id: "bloomSpeedMid", min: 0, max: 1, shown: "213 ms", fine: true, cases: [[1, "400 ms"]] },
    { id: "bloomSpeedHigh", min: 0, max: 1, shown: "425 ms", fine: true, cases: [[0, "50 ms"], [1, "800 ms"]] },
    { id: "bloomAmountLow", min: 0, max: 1, shown: "0%", fine: true },
    { id: "bloomAmountMid", min: 0, max: 1, shown: "0%", fine: true },
    { id: "bloomAmountHigh", min: 0, max: 1, shown: "0%", fine: true, cases: [[0.87, "87%"]] },
    { id: "shimmer", min: 0, max: 1, shown: "20%" },
    { id: "unisonCount", min: 1, max: 4, interval: 1, shown: "1", cases: [[2, "2"], [4, "4"]] },
    { id: "unisonDetune", min: 0, max: 50, interval: 0.1, shown: "10ct", cases: [[50, "50ct"]] },
    { id: "octaveBlendSub", min: 0, max: 1, shown: "0%" },
    { id: "octaveBlendOct", min: 0, max: 1, shown: "0%" },
    { id: "stereoSpread", min: 0, max: 1, shown: "50%" },
    { id: "partialTuning", min: -100, max: 100, interval: 0.1, shown: "0ct", cases: [[-100, "-100ct"], [100, "100ct"], [25, "25ct"]] },
    { id: "pitchEnvelope", min: 0, max: 1, shown: "0%" },
    { id: "pitchEnvTime", min: 5, max: 200, skew: 0.5, interval: 1, shown: "50ms", cases: [[200, "200ms"], [5, "5ms"]] },
    { id: "nonlinearEffects", min: 0, max: 1, shown: "0%" },
    { id: "attackLevel", min: 0, max: 1, shown: "50%" },
    { id: "humanize", min: 0, max: 1, shown: "30%" },
    { id: "strikeTime", min: 5, max: 100, interval: 0.1, shown: "30ms", cases: [[5, "5ms"], [100, "100ms"]] },
    { id: "brilliance", min: 0, max: 100, interval: 0.1, shown: "50%", cases: [[100, "100%"]] },
    { id: "bodyTime", min: 100, max: 5000, interval: 1, shown: "1.5s",
      cases: [[100, "100ms"], [999, "999ms"], [1000, "1.0s"], [5000, "5.0s"]] },
    { id: "humSustain", min: 0, max: 100, interval: 0.1, shown: "50%" },
    { id: "lpFilterCutoff", min: 200, max: 20000, skew: 0.3, interval: 1, shown: "20.0 kHz",
      cases: [[200, "200 Hz"], [500, "500 Hz"], [5000, "5.0 kHz"]] },
];

const normalised = (s, x) => Math.pow((x - s.min) / (s.max - s.min), s.skew ?? 1);
const fromNormalised = (s, v) => {
    const x = s.min + (s.max - s.min) * Math.pow(v, 1 / (s.skew ?? 1));
    const interval = s.interval ?? 0.01;
    return Math.min(s.max, s.min + interval * Math.floor((x - s.min) / interval + 0.5));
};

let host, page, close, pageErrors;

before(async () => ({ host, page, close, pageErrors } = await openPage()));

after(async () => {
    await page?.evaluate(() => { document.getElementById("instrument-tab").scrollTop = 0; });
    await page?.mouse.move(5, 5);
    await page?.screenshot({ path: artifactPath("instrument-tab.png") });
    assert.deepEqual(pageErrors, []);
    assert.equal(await close?.(), 0);
});

// Where the thumb's centre sits along its track (0 to 1), and the readout.
function sliderView(id) {
    return page.evaluate((pid) => {
        const track = document.querySelector(`.slider[data-param="${pid}"]`);
        const thumb = track.querySelector(".slider-thumb");
        const t = track.getBoundingClientRect();
        const h = thumb.getBoundingClientRect();
        return {
            position: (h.left + h.width / 2 - t.left - track.clientLeft) / track.clientWidth,
            text: document.querySelector(`.param-value[data-value="${pid}"]`).textContent,
        };
    }, id);
}

async function expectSlider(id, position, text) {
    let view;
    await eventually(async () => {
        view = await sliderView(id);
        return Math.abs(view.position - position) < 0.005 && view.text === text;
    }, { what: `${id} showing ${text}` }).catch(() => {
        throw new Error(`${id}: shows ${JSON.stringify(view)}, expected position ${position} and "${text}"`);
    });
}

async function setFineControls(on) {
    await host.command(`set bloomFineEnabled ${on ? 1 : 0}`);
    await eventually(() => page.evaluate((o) =>
        document.getElementById("bloom-fine-content").classList.contains("visible") === o, on), { what: "bloom fine rows" });
}

async function trackBox(id) {
    const track = page.locator(`.slider[data-param="${id}"]`);
    await track.scrollIntoViewIfNeeded();
    return track.boundingBox();
}

describe("bar sliders", () => {
    test("every slider starts at its parameter's value and shows its readout", async () => {
        await setFineControls(true);
        for (const s of sliders)
            await expectSlider(s.id, normalised(s, await host.getParameter(s.id)), s.shown);
        await expectSlider("material", 0, "Bronze");
        await setFineControls(false);

        // The defaults estimate 6.15 s: no banner, and no estimate shown yet.
        assert.deepEqual(await page.evaluate(() => ({
            shown: getComputedStyle(document.getElementById("cpu-warning")).display !== "none",
            estimate: document.getElementById("cpu-warning-estimate").textContent,
        })), { shown: false, estimate: "--" });
    });

    test("a change in the processor moves the thumb and the readout", async () => {
        await setFineControls(true);
        for (const s of sliders) {
            const defaultValue = await host.getParameter(s.id);
            for (const [value, text] of s.cases ?? []) {
                await host.command(`set ${s.id} ${value}`);
                await expectSlider(s.id, normalised(s, value), text);
            }
            await host.command(`set ${s.id} ${defaultValue}`);
            await expectSlider(s.id, normalised(s, defaultValue), s.shown);
        }
        await setFineControls(false);
    });

    test("a press sets the value, a drag clamps at both ends, and a release anywhere ends it", async () => {
        for (const fine of [false, true]) {
            await setFineControls(fine);
            for (const s of sliders.filter((x) => !!x.fine === fine)) {
                const defaultValue = await host.getParameter(s.id);
                const box = await trackBox(s.id);
                const y = box.y + box.height / 2;
                const x = Math.round(box.x + 0.25 * box.width);

                await page.mouse.move(x, y);
                await page.mouse.down();
                const interval = s.interval ?? 0.01;
                await parameterReaches(host, s.id, fromNormalised(s, (x - box.x) / box.width), interval * 1.01);

                await page.mouse.move(box.x + box.width + 40, y - 30, { steps: 3 });
                await parameterReaches(host, s.id, s.max);
                await page.mouse.move(Math.max(1, box.x - 25), y + 40, { steps: 3 });
                await page.mouse.up();
                await parameterReaches(host, s.id, s.min);

                // Released off the track: moving back over it changes nothing.
                await page.mouse.move(box.x + 0.75 * box.width, y, { steps: 2 });
                await eventually(async () => (await sliderView(s.id)).position < 0.005, { what: `${s.id} thumb at the left end` });
                assert.equal(await host.getParameter(s.id), s.min, s.id);

                await host.command(`set ${s.id} ${defaultValue}`);
            }
        }
        await setFineControls(false);
    });

    test("Material steps through the choices: 60 % of the track selects Steel, Cast Iron sits at the right end", async () => {
        const box = await trackBox("material");
        const y = box.y + box.height / 2;
        await page.mouse.click(box.x + 0.6 * box.width, y);
        await parameterReaches(host, "material", 2);
        await expectSlider("material", 0.5, "Steel");

        await host.command("set material 4");
        await expectSlider("material", 1, "Cast Iron");

        await page.mouse.move(box.x + 0.1 * box.width, y);
        await page.mouse.down();
        await page.mouse.move(box.x + 0.3 * box.width, y, { steps: 2 });
        await page.mouse.up();
        await parameterReaches(host, "material", 1);
        await expectSlider("material", 0.25, "Brass");

        await host.command("set material 0");
        await expectSlider("material", 0, "Bronze");
    });
});

describe("choice groups and check-box rows", () => {
    const activeButtons = (id) => page.evaluate((pid) =>
        [...document.querySelectorAll(`.choice-group[data-param="${pid}"] .choice-button`)]
            .map((b) => b.classList.contains("active")), id);

    for (const [id, labels] of [["strikeNoiseChar", ["Click", "Thud", "Ping"]], ["velocityCurve", ["Linear", "Exp", "Log"]]]) {
        test(`${id}: a click selects the choice, and the processor's choice is marked`, async () => {
            const buttons = page.locator(`.choice-group[data-param="${id}"] .choice-button`);
            assert.deepEqual(await buttons.allTextContents(), labels);
            assert.deepEqual(await activeButtons(id), [true, false, false]);

            await buttons.nth(2).scrollIntoViewIfNeeded();
            await buttons.nth(2).click();
            assert.deepEqual(await activeButtons(id), [false, false, true]);
            await parameterReaches(host, id, 2);

            await host.command(`set ${id} 1`);
            await eventually(async () => (await activeButtons(id))[1], { what: `${id} marked 1` });
            assert.deepEqual(await activeButtons(id), [false, true, false]);
            await host.command(`set ${id} 0`);
        });
    }

    const rowView = (rowId, checkboxId) => page.evaluate(([r, c]) => ({
        active: document.getElementById(r).classList.contains("active"),
        mark: document.getElementById(c).textContent,
    }), [rowId, checkboxId]);

    const rows = [
        ["bloom-fine-toggle", "bloom-fine-checkbox", "bloomFineEnabled"],
        ["lp-filter-toggle", "lp-filter-checkbox", "lpFilterEnabled"],
        ["hi-fi-toggle", "hi-fi-checkbox", "highFidelity"],
    ];
    for (const [rowId, checkboxId, id] of rows) {
        test(`${rowId}: clicks toggle ${id} relative to the processor's state, which the row shows`, async () => {
            const row = page.locator(`#${rowId}`);
            await row.scrollIntoViewIfNeeded();
            assert.deepEqual(await rowView(rowId, checkboxId), { active: false, mark: "" });

            await row.click();
            assert.deepEqual(await rowView(rowId, checkboxId), { active: true, mark: "\u2713" });
            await parameterReaches(host, id, 1);

            await row.click();
            assert.deepEqual(await rowView(rowId, checkboxId), { active: false, mark: "" });
            await parameterReaches(host, id, 0);

            await host.command(`set ${id} 1`);
            await eventually(async () => (await rowView(rowId, checkboxId)).active, { what: `${rowId} on` });
            assert.equal((await rowView(rowId, checkboxId)).mark, "\u2713");

            // A display that lags the state: the click still follows the state and turns it off.
            await page.evaluate((r) => document.getElementById(r).classList.remove("active"), rowId);
            await row.click();
            await parameterReaches(host, id, 0);
            assert.deepEqual(await rowView(rowId, checkboxId), { active: false, mark: "" });
        });
    }

    test("bloom fine controls show the per-band rows and grey out Bloom Speed and Bloom Amount, from a click or the host", async () => {
        const view = () => page.evaluate(() => ({
            rows: getComputedStyle(document.getElementById("bloom-fine-content")).display !== "none",
            speed: document.getElementById("bloomSpeed-control").classList.contains("disabled"),
            amount: document.getElementById("bloomAmount-control").classList.contains("disabled"),
            shimmer: document.querySelector('.slider[data-param="shimmer"]').closest(".control").classList.contains("disabled"),
            sectionsShown: ["bloom-fine-section", "envelope-section"]
                .every((id) => getComputedStyle(document.getElementById(id)).display === "block"),
        }));
        const off = { rows: false, speed: false, amount: false, shimmer: false, sectionsShown: true };
        const on = { rows: true, speed: true, amount: true, shimmer: false, sectionsShown: true };
        assert.deepEqual(await view(), off);

        await page.locator("#bloom-fine-toggle").click();
        assert.deepEqual(await view(), on);
        assert.equal(await page.evaluate(() =>
            getComputedStyle(document.getElementById("bloomSpeed-control")).pointerEvents), "none");
        await page.locator("#bloom-fine-toggle").click();
        assert.deepEqual(await view(), off);

        await host.command("set bloomFineEnabled 1");
        await eventually(async () => (await view()).rows, { what: "fine rows from the host" });
        assert.deepEqual(await view(), on);
        await host.command("set bloomFineEnabled 0");
        await eventually(async () => !(await view()).rows, { what: "fine rows hidden" });
    });

    test("the High Fidelity tooltip shows only while the mouse is over its row", async () => {
        const tooltip = page.locator("#hi-fi-toggle .toggle-tooltip");
        await page.locator("#hi-fi-toggle").scrollIntoViewIfNeeded();
        assert.equal(await tooltip.isVisible(), false);
        await page.locator("#hi-fi-toggle").hover();
        assert.equal(await tooltip.isVisible(), true);
        assert.equal(await tooltip.textContent(),
            "Disables voice culling for maximum sustain fidelity. May cause CPU overload with long-decay presets and dense polyphony.");
        await page.mouse.move(5, 5);
        assert.equal(await tooltip.isVisible(), false);
    });
});

describe("CPU warning and meter", () => {
    const banner = () => page.evaluate(() => ({
        shown: getComputedStyle(document.getElementById("cpu-warning")).display !== "none",
        estimate: document.getElementById("cpu-warning-estimate").textContent,
    }));

    test("the banner appears only for estimates above 10 s", async () => {
        const cases = [
            // bodyTime, humSustain, damping, material -> banner, estimate text (a hidden banner keeps its last one)
            [1500, 50, 0.7, 0, false],        // 6.15 s
            [1500, 50, 0.7, 2, true, "~12s"], // 12.3 s
            [1500, 50, 0.7, 4, false],        // 9.225 s
            [5000, 100, 1, 2, true, "~75s"],  // the largest
            [1500, 50, 0.7, 0, false],
        ];
        for (const [body, hum, damping, material, shown, estimate] of cases) {
            for (const [id, value] of [["bodyTime", body], ["humSustain", hum], ["damping", damping], ["material", material]])
                await host.command(`set ${id} ${value}`);
            await eventually(async () => {
                const b = await banner();
                return b.shown === shown && (estimate === undefined || b.estimate === estimate);
            }, { what: `banner ${shown} ${estimate} for ${[body, hum, damping, material]}` });
        }
    });

    test("the meter bars follow the levels the editor's timer reports", async () => {
        const fills = () => page.evaluate(() => ["meterLeft", "meterRight"].map((id) => {
            const bar = document.getElementById(id);
            return [bar.style.getPropertyValue("--level"),
                    Math.round(100 * bar.querySelector(".meter-fill").getBoundingClientRect().width / bar.clientWidth)];
        }));
        for (const [left, right, expected] of [[0, 1, [["0%", 0], ["100%", 100]]], [0.5, 0.25, [["50%", 50], ["25%", 25]]],
                                              [0, 0, [["0%", 0], ["0%", 0]]]]) {
            await host.command(`levels ${left} ${right}`);
            let seen;
            await eventually(async () => JSON.stringify(seen = await fills()) === JSON.stringify(expected),
                { what: `meter ${left} ${right}` }).catch(() => assert.deepEqual(seen, expected));
        }
    });
});
