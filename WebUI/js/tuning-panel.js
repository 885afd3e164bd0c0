// The Tuning tab: the editable interval list with the Scala file buttons, five views of the scale,
// the tuning library, the A4 knob, the octave stretch and the scale generator.
//
// The panel keeps its own copy of the scale (intervals, tonic, name) and talks to the tuning engine
// only through the editor's native functions. It reads the engine back after every change whose
// result it cannot predict (library entries, generated scales, .scl files, single-interval edits),
// so what it shows is what sounds.
//
// Everything that comes from outside (scale names from files, library texts) is set as text, never
// parsed as markup.

const SVG_NS = "http://www.w3.org/2000/svg";

const LIBRARY_CATEGORIES = ["Historical", "Just Intonation", "Equal Divisions", "Non-Octave", "World"];

// Interval names for the True Keys view: the first target within less than 15 cents wins.
const INTERVAL_NAMES = [
    [100, "m2"], [200, "M2"], [300, "m3"], [400, "M3"], [500, "P4"], [600, "TT"],
    [700, "P5"], [800, "m6"], [900, "M6"], [1000, "m7"], [1100, "M7"], [1200, "P8"],
];

// Generator fields per kind: the limits only guide the browser's spinner; the natives clamp.
const GENERATOR_FIELDS = {
    edo: [
        { label: "Divisions", id: "gen-divisions", value: 19, min: 5, max: 53 },
        { label: "Period (c)", id: "gen-period", value: 1200, min: 100, max: 2400, step: 1 },
    ],
    harmonic: [
        { label: "Start Harmonic", id: "gen-start", value: 8, min: 1, max: 32 },
        { label: "End Harmonic", id: "gen-end", value: 16, min: 2, max: 64 },
    ],
    rank2: [
        { label: "Generator (c)", id: "gen-generator", value: 696.6, min: 1, max: 1199, step: 0.1 },
        { label: "Period (c)", id: "gen-r2-period", value: 1200, min: 100, max: 2400 },
        { label: "Notes", id: "gen-count", value: 12, min: 3, max: 31 },
    ],
};

const SPOKE_LOOK = {
    normal: { stroke: "#5C4033", width: 1.5, fill: "#8B7355", radius: 5 },
    sounding: { stroke: "#C0392B", width: 2.5, fill: "#C0392B", radius: 6 },
};

const CIRCLE = { centre: 160, rim: 125, labelRadius: 141 };
// A degree label's box: its text's width and this many of its font size high, kept this many
// units clear of the next label.
const LABEL_LINE_HEIGHT = 1.2;
const LABEL_GAP = 2;
// The tables' text shrinks in these steps to fit its view's width, down to the smallest size that
// still reads; a table too wide even then scrolls sideways.
const TABLE_FONT_PX = { largest: 8, smallest: 6, step: 0.25 };
const POLAR = { size: 300, centre: 150, radius: 140 };
const REF_PITCH = { min: 400, max: 480, hzPerPixel: 0.5 };

// The engine refuses an interval beyond this many cents either way (83 octaves), so a field
// holding one is restored instead of asked for.
const MAX_INTERVAL_CENTS = 100000;

// The natives that install a whole list of intervals, given as their first argument.
const SCALE_SETTERS = new Set(["setTuningIntervals", "applyGeneratedScale"]);

// A list's degrees as the engine counts them: every entry but a leading 0.
function degreeCount(list) {
    return list.length > 0 && Number(list[0]) === 0 ? list.length - 1 : list.length;
}

// The static frame of the panel; every part that shows data is filled in by the script.
const PANEL_MARKUP = `
<div class="tuning-intervals-column">
    <div id="interval-list"></div>
    <div class="tuning-file-buttons">
        <button id="btn-load-scl" class="tuning-file-btn">Load .SCL</button>
        <button id="btn-load-kbm" class="tuning-file-btn">Load .KBM</button>
        <button id="btn-save-scl" class="tuning-file-btn">Save .SCL</button>
        <button id="btn-save-kbm" class="tuning-file-btn">Save .KBM</button>
        <button id="btn-export-html" class="tuning-file-btn tuning-export-btn">Export HTML</button>
    </div>
</div>
<div class="tuning-center-column">
    <div class="viz-mode-toggle">
        <button class="viz-btn active" data-mode="circle">Circle</button>
        <button class="viz-btn" data-mode="polar">Polar</button>
        <button class="viz-btn" data-mode="matrix">Matrix</button>
        <button class="viz-btn" data-mode="truekeys">True Keys</button>
        <button class="viz-btn" data-mode="rotation">Rotation</button>
    </div>
    <div id="viz-container">
        <div id="circle-view" class="viz-view active">
            <div class="pitch-circle">
                <svg id="pitch-circle-svg" viewBox="0 0 320 320" xmlns="${SVG_NS}">
                    <circle cx="160" cy="160" r="150" fill="none" stroke="#8B7355" stroke-width="1.5"></circle>
                    <circle cx="160" cy="160" r="125" fill="rgba(235, 217, 199, 0.3)" stroke="#8B7355" stroke-width="0.5"></circle>
                    <circle cx="160" cy="160" r="5" fill="#3C2F2F"></circle>
                    <g id="interval-lines"></g>
                    <g id="degree-labels" font-size="11" fill="#5C4033"></g>
                </svg>
                <div class="pitch-circle-label">Scale Intervals</div>
            </div>
        </div>
        <div id="polar-view" class="viz-view">
            <canvas id="polar-canvas" width="300" height="300"></canvas>
        </div>
        <div id="matrix-view" class="viz-view"></div>
        <div id="truekeys-view" class="viz-view">
            <div class="tk-hint">Hold 2+ notes to see intervals</div>
        </div>
        <div id="rotation-view" class="viz-view"></div>
    </div>
</div>
<div class="tuning-controls-panel">
    <div id="library-section">
        <div class="library-header"><span>Tuning Library</span><span id="library-toggle">▼</span></div>
        <div id="library-content">
            <select id="library-filter">
                <option value="all">All Categories</option>
                ${LIBRARY_CATEGORIES.map((c) => `<option value="${c}">${c}</option>`).join("")}
            </select>
            <div id="library-list"></div>
        </div>
    </div>
    <div class="tuning-ref-section">
        <div id="ref-pitch-knob" class="ref-knob"><div id="ref-pitch-indicator" class="ref-knob-indicator"></div></div>
        <div class="ref-knob-text">
            <div class="ref-knob-label">A4 REF</div>
            <div id="ref-pitch-value" class="ref-knob-value">440.0 Hz</div>
        </div>
    </div>
    <div id="scale-name-display">12-TET Standard</div>
    <div class="octave-stretch-section">
        <label for="octave-stretch">Stretch</label>
        <input type="range" id="octave-stretch" min="0.95" max="1.25" step="0.01" value="1.0">
        <span id="octave-stretch-value">1.00</span>
    </div>
    <div id="generator-section">
        <div class="generator-header"><span>Generate Scale</span><span id="generator-toggle">▼</span></div>
        <div id="generator-content">
            <select id="generator-type">
                <option value="edo">EDO (Equal Division)</option>
                <option value="harmonic">Harmonic Series</option>
                <option value="rank2">Rank-2 Temperament</option>
            </select>
            <div id="generator-inputs"></div>
            <button id="btn-generate" class="generator-btn">Generate</button>
        </div>
    </div>
</div>`;

function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
}

function svgElement(tag, attributes) {
    const node = document.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(attributes))
        node.setAttribute(name, String(value));
    return node;
}

// The leading decimal number of a text ("12.5c" gives 12.5), or NaN when it starts with none.
function leadingNumber(text) {
    const match = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/.exec(String(text));
    return match ? Number(match[0]) : NaN;
}

// The leading whole number of a text ("19.7" gives 19), or NaN.
function leadingInteger(text) {
    const match = /^\s*[+-]?\d+/.exec(String(text));
    return match ? Number(match[0]) : NaN;
}

const wrap = (value, size) => ((value % size) + size) % size;

export class TuningPanel {
    // showMessage(text) tells the user what went wrong, where the page shows its other failures.
    constructor(container, juce, showMessage = () => {}) {
        this.container = container;
        this.juce = juce;
        this.showMessage = showMessage;
        // The most degrees the engine plays, as the editor tells the page.
        this.maxScaleDegrees = Number(window.__JUCE__?.initialisationData?.maxScaleDegrees?.[0]) || Infinity;
        this.intervals = [];
        this.scaleName = "12-TET Standard";
        this.tonic = 0;
        this.currentVizMode = "circle";
        this.embeddedTunings = [];
        this.libraryFilter = "all";
        this.generatorType = "edo";
        this.heldNotesMidi = [];
        this.heldNotesFreqs = [];
        this.activeScaleDegrees = new Set();
        this.noteNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

        this.refPitch = { value: 440, dragging: false, startY: 0, startValue: 440 };

        // A degree stays lit while any of its notes sounds: each sounding note remembers the degree it
        // lit, and each degree counts its notes.
        this.degreeOfSoundingNote = new Map();
        this.notesPerDegree = new Map();

        this.spokes = [];
        this.libraryFetch = null;
    }

    // ---------------------------------------------------------------- set-up

    async init() {
        this.render();
        this.attachEventHandlers();
        await this.loadInitialState();
    }

    render() {
        const panel = element("div", "tuning-panel");
        panel.innerHTML = PANEL_MARKUP;
        this.container.replaceChildren(panel);
        this.panel = panel;

        const byId = (id) => panel.querySelector("#" + id);
        this.elements = {
            intervalList: byId("interval-list"),
            intervalLines: byId("interval-lines"),
            degreeLabels: byId("degree-labels"),
            polarCanvas: byId("polar-canvas"),
            matrixView: byId("matrix-view"),
            trueKeysView: byId("truekeys-view"),
            rotationView: byId("rotation-view"),
            controls: panel.querySelector(".tuning-controls-panel"),
            librarySection: byId("library-section"),
            libraryToggle: byId("library-toggle"),
            libraryContent: byId("library-content"),
            libraryFilter: byId("library-filter"),
            libraryList: byId("library-list"),
            refKnob: byId("ref-pitch-knob"),
            refIndicator: byId("ref-pitch-indicator"),
            refValue: byId("ref-pitch-value"),
            scaleName: byId("scale-name-display"),
            stretch: byId("octave-stretch"),
            stretchValue: byId("octave-stretch-value"),
            generatorSection: byId("generator-section"),
            generatorToggle: byId("generator-toggle"),
            generatorContent: byId("generator-content"),
            generatorType: byId("generator-type"),
            generatorInputs: byId("generator-inputs"),
        };

        this.renderGeneratorInputs();
        this.renderIntervalList();
        this.showRefPitch(this.refPitch.value);
    }

    attachEventHandlers() {
        const e = this.elements;
        const on = (id, event, handler) => this.panel.querySelector("#" + id).addEventListener(event, handler);

        e.intervalList.addEventListener("change", (event) => {
            if (event.target.classList.contains("interval-input"))
                this.handleIntervalChange(event.target);
        });
        e.intervalList.addEventListener("keydown", (event) => {
            if (event.key === "Enter" && event.target.classList.contains("interval-input"))
                event.target.blur();
        });
        e.intervalList.addEventListener("click", (event) => {
            const id = event.target.id;
            if (id === "tonic-up") this.changeTonic(1);
            else if (id === "tonic-down") this.changeTonic(11);
        });

        this.panel.querySelectorAll(".viz-btn").forEach((button) =>
            button.addEventListener("click", () => this.setVizMode(button.dataset.mode)));

        this.panel.querySelector(".library-header").addEventListener("click", () => this.toggleLibrary());
        e.libraryFilter.addEventListener("change", () => {
            this.libraryFilter = e.libraryFilter.value;
            this.renderLibraryList();
        });

        this.panel.querySelector(".generator-header").addEventListener("click", () => {
            e.generatorContent.classList.toggle("expanded");
            e.generatorToggle.classList.toggle("expanded");
        });
        // Once opened to its full height, the generator is scrolled into the column's view whole.
        e.generatorContent.addEventListener("transitionend", (event) => {
            if (event.propertyName === "max-height" && e.generatorContent.classList.contains("expanded"))
                this.revealInColumn(e.generatorSection);
        });
        e.generatorType.addEventListener("change", () => {
            this.generatorType = e.generatorType.value;
            this.renderGeneratorInputs();
        });
        on("btn-generate", "click", () => this.generateScale());

        e.stretch.addEventListener("input", () => {
            const stretch = Number(e.stretch.value);
            e.stretchValue.textContent = stretch.toFixed(2);
            this.call("setOctaveStretch", stretch)
                .catch((error) => console.error("[TuningPanel] Set octave stretch failed:", error));
        });

        on("btn-load-scl", "click", () => this.loadScalaFile());
        const fileButton = (id, native, failure) => on(id, "click", () =>
            this.call(native).catch((error) => console.error(failure, error)));
        fileButton("btn-load-kbm", "loadKBMFile", "[TuningPanel] Load KBM failed:");
        fileButton("btn-save-scl", "saveScalaFile", "[TuningPanel] Save SCL failed:");
        fileButton("btn-save-kbm", "saveKBMFile", "[TuningPanel] Save KBM failed:");
        fileButton("btn-export-html", "exportTuningHTML", "[TuningPanel] Export HTML failed:");

        this.setupRefPitchKnob();
    }

    call(name, ...args) {
        const refusal = SCALE_SETTERS.has(name) ? this.refuseScale(args[0]) : null;
        if (refusal !== null)
            return Promise.reject(refusal);
        return this.juce.getNativeFunction(name)(...args);
    }

    // A list the engine would refuse for its length is not sent at all (a long one could not
    // even pass through the page's connection); the user is told why. Null when the list may go.
    refuseScale(list) {
        let degrees;
        try {
            const parsed = typeof list === "string" ? JSON.parse(list) : list;
            degrees = Array.isArray(parsed) ? degreeCount(parsed) : 0;
        } catch {
            return null; // not a list: the engine says no by itself
        }
        if (degrees <= this.maxScaleDegrees)
            return null;

        const text = `The scale was not applied: it has ${degrees.toLocaleString("en-US")} degrees, `
            + `and the engine plays at most ${this.maxScaleDegrees.toLocaleString("en-US")}.`;
        this.showMessage(text);
        const error = new Error(text);
        error.reason = "tooManyDegrees";
        return error;
    }

    // ---------------------------------------------------------------- state

    async loadInitialState() {
        if (!this.juce)
            return;

        try {
            this.intervals = JSON.parse(await this.call("getTuningIntervals"));
            this.scaleName = String(await this.call("getTuningName"));
            this.tonic = wrap(Number(await this.call("getTonicNote")) || 0, 12);

            const stretch = Number(await this.call("getOctaveStretch"));
            this.elements.stretch.value = String(stretch);
            this.elements.stretchValue.textContent = stretch.toFixed(2);

            const hz = Number(await this.call("getMasterTune"));
            this.refPitch.value = hz;
            this.showRefPitch(hz);

            this.renderIntervalList();
            this.updateVisualization();
            this.elements.scaleName.textContent = this.scaleName;
        } catch (error) {
            console.error("[TuningPanel] Failed to load initial state:", error);
        }
    }

    refreshState() {
        return this.loadInitialState();
    }

    get scaleSize() {
        return Math.max(0, this.intervals.length - 1);
    }

    get period() {
        const last = this.intervals.at(-1);
        return last ? last : 1200;
    }

    getNoteLabel(index, scaleSize) {
        return scaleSize === 12 ? this.noteNames[(this.tonic + index) % 12] : String(index);
    }

    // ---------------------------------------------------------------- interval list

    renderIntervalList() {
        const list = this.elements.intervalList;
        const size = this.scaleSize;

        // A rebuild after an edit must not take the focus away from the field the user moved to.
        const focused = list.contains(document.activeElement) && document.activeElement.classList.contains("interval-input")
            ? Number(document.activeElement.dataset.index) : -1;

        const header = element("div", "interval-list-header", `Intervals (${size} notes)`);

        const tonicRow = element("div", "tonic-selector");
        tonicRow.append(element("span", "tonic-label", "Tonic"));
        const down = element("button", "tonic-arrow", "◄");
        down.id = "tonic-down";
        const value = element("span", "tonic-value", this.noteNames[this.tonic]);
        value.id = "tonic-value";
        const up = element("button", "tonic-arrow", "►");
        up.id = "tonic-up";
        tonicRow.append(down, value, up);

        const rows = this.intervals.map((cents, i) => {
            const isPeriod = i === this.intervals.length - 1;
            const row = element("div", isPeriod ? "interval-item octave" : "interval-item");
            const input = element("input", "interval-input");
            input.type = "text";
            input.dataset.index = String(i);
            input.value = Number(cents).toFixed(1);
            input.readOnly = isPeriod;
            row.append(element("span", "interval-degree", this.getNoteLabel(i, size)), input,
                element("span", "interval-unit", "c"));
            return row;
        });

        list.replaceChildren(header, tonicRow, ...rows);

        if (focused >= 0)
            list.querySelector(`.interval-input[data-index="${focused}"]`)?.focus();
    }

    async handleIntervalChange(input) {
        const index = Number(input.dataset.index);
        const cents = leadingNumber(input.value);

        if (!Number.isFinite(cents) || Math.abs(cents) > MAX_INTERVAL_CENTS) {
            input.value = Number(this.intervals[index]).toFixed(2);
            return;
        }

        try {
            const accepted = await this.call("setSingleInterval", index, cents);

            if (accepted === true) {
                // The engine may keep the scale differently from what was typed; show its answer.
                await this.refreshState();
            } else {
                input.value = Number(this.intervals[index]).toFixed(2);
            }
        } catch (error) {
            console.error("[TuningPanel] Failed to set interval:", error);
        }
    }

    async changeTonic(step) {
        this.tonic = (this.tonic + step) % 12;

        try {
            await this.call("setTonicNote", this.tonic);
        } catch (error) {
            console.error("[TuningPanel] Failed to set tonic:", error);
        }

        this.renderIntervalList();
        this.updateVisualization();
    }

    // ---------------------------------------------------------------- library

    async toggleLibrary() {
        const expanded = this.elements.libraryContent.classList.toggle("expanded");
        this.elements.libraryToggle.classList.toggle("expanded", expanded);

        // The opened library is shown whole, from its header down: the column may have been
        // scrolled towards the generator.
        if (expanded)
            this.elements.controls.scrollTop = this.elements.librarySection.offsetTop;

        if (!expanded || this.embeddedTunings.length > 0 || this.libraryFetch)
            return;

        this.libraryFetch = (async () => {
            try {
                const list = JSON.parse(await this.call("getEmbeddedTuningList"));
                this.embeddedTunings = Array.isArray(list) ? list : [];
                this.renderLibraryList();
            } catch (error) {
                console.error("[TuningPanel] Failed to load embedded tunings:", error);
            } finally {
                this.libraryFetch = null;
            }
        })();

        await this.libraryFetch;
    }

    renderLibraryList() {
        const shown = this.embeddedTunings.filter((t) => this.libraryFilter === "all" || t.category === this.libraryFilter);

        this.elements.libraryList.replaceChildren(...shown.map((tuning) => {
            const item = element("div", "library-item");
            item.dataset.id = String(tuning.id);
            item.append(element("div", "library-item-name", String(tuning.name)),
                element("div", "library-item-desc", `${tuning.noteCount} notes`));
            item.addEventListener("click", () => this.loadEmbeddedTuning(tuning.id));
            return item;
        }));
    }

    async loadEmbeddedTuning(id) {
        try {
            if ((await this.call("loadEmbeddedTuning", id)) === true)
                await this.refreshState();
        } catch (error) {
            console.error("[TuningPanel] Failed to load embedded tuning:", error);
        }
    }

    // ---------------------------------------------------------------- generator

    // Scrolls the right column the least that shows a block of it whole, its header first.
    revealInColumn(block) {
        const column = this.elements.controls;
        const bottom = block.offsetTop + block.offsetHeight;
        if (bottom > column.scrollTop + column.clientHeight)
            column.scrollTop = bottom - column.clientHeight;
        if (block.offsetTop < column.scrollTop)
            column.scrollTop = block.offsetTop;
    }

    renderGeneratorInputs() {
        const rows = GENERATOR_FIELDS[this.generatorType].map((field) => {
            const row = element("div", "gen-row");
            const label = element("label", "", field.label);
            label.htmlFor = field.id;
            const input = element("input");
            input.type = "number";
            input.id = field.id;
            input.value = String(field.value);
            input.min = String(field.min);
            input.max = String(field.max);
            if (field.step !== undefined) input.step = String(field.step);
            row.append(label, input);
            return row;
        });
        this.elements.generatorInputs.replaceChildren(...rows);
    }

    // The generator native, its arguments and the scale's name, from the fields as typed.
    readGenerator() {
        const field = (id) => this.panel.querySelector("#" + id).value;
        const require = (...values) => {
            if (values.some((v) => !Number.isFinite(v)))
                throw new Error("a generator field holds no number");
            return values;
        };

        switch (this.generatorType) {
            case "harmonic": {
                const [start, end] = require(leadingInteger(field("gen-start")), leadingInteger(field("gen-end")));
                return { native: "generateHarmonicSeries", args: [start, end], name: `Harmonics ${start}-${end}` };
            }
            case "rank2": {
                const [generator, period, count] = require(leadingNumber(field("gen-generator")),
                    leadingNumber(field("gen-r2-period")), leadingInteger(field("gen-count")));
                return { native: "generateRank2", args: [generator, period, count],
                    name: `Rank-2 (${generator.toFixed(1)}c, ${count} notes)` };
            }
            default: {
                const [divisions, period] = require(leadingInteger(field("gen-divisions")), leadingNumber(field("gen-period")));
                const name = Math.abs(period - 1200) > 0.1 ? `${divisions}-EDO (${period.toFixed(0)}c)` : `${divisions}-EDO`;
                return { native: "generateEDO", args: [divisions, period], name };
            }
        }
    }

    async generateScale() {
        try {
            const { native, args, name } = this.readGenerator();
            const intervalsJson = await this.call(native, ...args);
            if ((await this.call("applyGeneratedScale", intervalsJson, name)) === true)
                await this.refreshState();
        } catch (error) {
            console.error("[TuningPanel] Generate failed:", error);
        }
    }

    // ---------------------------------------------------------------- files

    async loadScalaFile() {
        try {
            const name = await this.call("loadScalaFile");
            if (typeof name === "string" && name.length > 0)
                await this.refreshState();
        } catch (error) {
            console.error("[TuningPanel] Load SCL failed:", error);
        }
    }

    // ---------------------------------------------------------------- A4 knob

    showRefPitch(hz) {
        const degrees = ((hz - REF_PITCH.min) / (REF_PITCH.max - REF_PITCH.min)) * 270 - 135;
        this.elements.refIndicator.style.transform = `translateX(-50%) rotate(${degrees}deg)`;
        this.elements.refValue.textContent = `${hz.toFixed(1)} Hz`;
    }

    setupRefPitchKnob() {
        const knob = this.refPitch;

        this.elements.refKnob.addEventListener("mousedown", (event) => {
            knob.dragging = true;
            knob.startY = event.clientY;
            knob.startValue = knob.value;
            document.body.style.cursor = "ns-resize";
            event.preventDefault();
        });

        document.addEventListener("mousemove", (event) => {
            if (!knob.dragging)
                return;

            const hz = Math.min(REF_PITCH.max, Math.max(REF_PITCH.min,
                knob.startValue + (knob.startY - event.clientY) * REF_PITCH.hzPerPixel));
            knob.value = hz;
            this.showRefPitch(hz);
            this.call("setMasterTune", hz).catch(() => {});
        });

        document.addEventListener("mouseup", () => {
            if (!knob.dragging)
                return;
            knob.dragging = false;
            document.body.style.cursor = "";
        });
    }

    // ---------------------------------------------------------------- views

    setVizMode(mode) {
        this.currentVizMode = mode;
        this.panel.querySelectorAll(".viz-btn").forEach((b) => b.classList.toggle("active", b.dataset.mode === mode));
        this.panel.querySelectorAll(".viz-view").forEach((v) => v.classList.toggle("active", v.id === mode + "-view"));
        this.updateVisualization();
    }

    updateVisualization() {
        switch (this.currentVizMode) {
            case "polar": return this.drawPolarPlot();
            case "matrix": return this.drawIntervalMatrix();
            case "truekeys": return this.drawTrueKeys();
            case "rotation": return this.drawRotationTable();
            default: return this.drawPitchCircle();
        }
    }

    // Degree 0 points straight up; cents grow clockwise.
    angleOf(cents) {
        return (cents / this.period) * 2 * Math.PI - Math.PI / 2;
    }

    drawPitchCircle() {
        const { intervalLines, degreeLabels } = this.elements;
        const { centre, rim, labelRadius } = CIRCLE;
        const size = this.scaleSize;

        intervalLines.replaceChildren();
        degreeLabels.replaceChildren();
        this.spokes = [];
        const labels = [];

        for (let i = 0; i < size; ++i) {
            const angle = this.angleOf(this.intervals[i]);
            const x = centre + rim * Math.cos(angle);
            const y = centre + rim * Math.sin(angle);

            const line = svgElement("line", { x1: centre, y1: centre, x2: x, y2: y, "data-degree": i });
            const dot = svgElement("circle", { cx: x, cy: y, "data-degree": i });
            const spoke = { line, dot, degree: i };
            this.applySpokeLook(spoke);
            intervalLines.append(line, dot);
            this.spokes.push(spoke);

            labels.push({ x: centre + labelRadius * Math.cos(angle), y: centre + labelRadius * Math.sin(angle),
                text: this.getNoteLabel(i, size) });
        }

        // Every spoke is drawn, lit or not; of the labels, every k-th where more would overprint.
        const step = this.labelStep(labels);
        labels.forEach(({ x, y, text }, i) => {
            if (i % step !== 0)
                return;
            const label = svgElement("text", { x, y, "text-anchor": "middle", "dominant-baseline": "central" });
            label.textContent = text;
            degreeLabels.append(label);
        });
    }

    // The smallest k at which the labels of degrees 0, k, 2k, ... keep clear of one another, from
    // their sizes in the labels' font (read from the style, so a hidden tab measures the same).
    labelStep(labels) {
        const style = getComputedStyle(this.elements.degreeLabels);
        this.labelMeasure ??= document.createElement("canvas").getContext("2d");
        this.labelMeasure.font = `${style.fontSize} ${style.fontFamily}`;
        const halfHeight = (parseFloat(style.fontSize) * LABEL_LINE_HEIGHT + LABEL_GAP) / 2;
        const boxes = labels.map(({ x, y, text }) =>
            ({ x, y, halfWidth: (this.labelMeasure.measureText(text).width + LABEL_GAP) / 2 }));
        const clash = (a, b) => Math.abs(a.x - b.x) < a.halfWidth + b.halfWidth && Math.abs(a.y - b.y) < 2 * halfHeight;

        for (let step = 1; step < boxes.length; ++step) {
            const kept = boxes.filter((_, i) => i % step === 0);
            if (kept.every((a, i) => kept.every((b, j) => j <= i || !clash(a, b))))
                return step;
        }
        return Math.max(1, boxes.length);
    }

    applySpokeLook(spoke) {
        const look = this.activeScaleDegrees.has(spoke.degree) ? SPOKE_LOOK.sounding : SPOKE_LOOK.normal;
        spoke.line.setAttribute("stroke", look.stroke);
        spoke.line.setAttribute("stroke-width", String(look.width));
        spoke.dot.setAttribute("fill", look.fill);
        spoke.dot.setAttribute("r", String(look.radius));
    }

    drawPolarPlot() {
        const context = this.elements.polarCanvas.getContext("2d");
        const { size, centre, radius } = POLAR;

        context.clearRect(0, 0, size, size);
        context.strokeStyle = "#d4c9b5";
        context.lineWidth = 0.5;
        for (const fraction of [0.25, 0.5, 0.75, 1]) {
            context.beginPath();
            context.arc(centre, centre, radius * fraction, 0, 2 * Math.PI);
            context.stroke();
        }

        context.fillStyle = "#8B7355";
        for (let i = 0; i < this.scaleSize; ++i) {
            const cents = this.intervals[i];
            const angle = this.angleOf(cents);
            const r = (cents / this.period) * radius;
            context.beginPath();
            context.arc(centre + r * Math.cos(angle), centre + r * Math.sin(angle), 4, 0, 2 * Math.PI);
            context.fill();
        }
    }

    // The interval from degree `from` up to degree `to`, folded into one period.
    intervalBetween(from, to) {
        const difference = this.intervals[to] - this.intervals[from];
        return (difference < 0 ? difference + this.period : difference).toFixed(1);
    }

    buildTable(className, corner, rows) {
        const size = this.scaleSize;
        const table = element("table", className);
        const header = element("tr");
        header.append(element("th", "", corner));
        for (let j = 0; j < size; ++j)
            header.append(element("th", "", this.getNoteLabel(j, size)));
        table.append(header);

        for (const { label, cells, rowClass } of rows) {
            const row = element("tr", rowClass);
            row.append(element("th", "", label), ...cells.map((text) => element("td", "", text)));
            table.append(row);
        }
        return table;
    }

    // Shows a table in its view with its text at the largest size at which it fits the view's width,
    // or at the smallest when none does. Only the current view is drawn, so it can be measured.
    showTable(view, table) {
        view.replaceChildren(table);
        const fits = (size) => {
            table.style.fontSize = `${size}px`;
            return table.offsetWidth <= view.clientWidth;
        };
        const { largest, smallest, step } = TABLE_FONT_PX;
        if (fits(largest) || !fits(smallest))
            return;
        let size = largest - step;
        while (size > smallest && !fits(size))
            size -= step;
    }

    drawIntervalMatrix() {
        const size = this.scaleSize;
        const rows = [];
        for (let i = 0; i < size; ++i)
            rows.push({
                label: this.getNoteLabel(i, size),
                cells: Array.from({ length: size }, (_, j) => this.intervalBetween(i, j)),
            });
        this.showTable(this.elements.matrixView, this.buildTable("matrix-table", "", rows));
    }

    drawRotationTable() {
        const size = this.scaleSize;
        const rows = [];
        for (let m = 0; m < size; ++m)
            rows.push({
                label: size === 12 ? this.noteNames[m] : String(m),
                rowClass: m === this.tonic ? "current-tonic" : "",
                cells: Array.from({ length: size }, (_, i) => this.intervalBetween(m, (m + i) % size)),
            });
        this.showTable(this.elements.rotationView, this.buildTable("rotation-table", "Mode", rows));
    }

    midiToNoteName(midi) {
        return this.noteNames[midi % 12] + (Math.floor(midi / 12) - 1);
    }

    identifyInterval(cents) {
        const match = INTERVAL_NAMES.find(([target]) => Math.abs(cents - target) < 15);
        return match ? `(${match[1]})` : "";
    }

    drawTrueKeys() {
        const view = this.elements.trueKeysView;

        if (this.heldNotesMidi.length < 2) {
            view.replaceChildren(element("div", "tk-hint", "Hold 2+ notes to see intervals"));
            return;
        }

        const sounding = this.heldNotesMidi.map((note, i) => ({ note, freq: this.heldNotesFreqs[i] }))
            .sort((a, b) => a.note - b.note);
        const cents = (lower, upper) => 1200 * Math.log2(upper.freq / lower.freq);
        const row = (className, left, value) => {
            const node = element("div", className);
            node.append(left, element("span", "tk-cents", `${value.toFixed(1)}¢`));
            return node;
        };

        const grid = element("div", "tk-grid");
        for (let i = 1; i < sounding.length; ++i) {
            const lower = sounding[i - 1], upper = sounding[i];
            const value = cents(lower, upper);
            const text = `${this.midiToNoteName(lower.note)} → ${this.midiToNoteName(upper.note)} ${this.identifyInterval(value)}`;
            grid.append(row("tk-interval", element("span", "", text), value));
        }

        if (sounding.length >= 3) {
            const label = element("span");
            label.append(element("strong", "", "Total span"));
            grid.append(row("tk-interval tk-total", label, cents(sounding[0], sounding.at(-1))));
        }

        view.replaceChildren(grid);
    }

    // ---------------------------------------------------------------- sounding notes

    // The degree the engine sounds for a note on its plain path: degree 0 lies on MIDI 60 + tonic.
    // For 12-note scales (and any size dividing 60) this is (note - tonic) mod N.
    degreeOf(midiNote) {
        return wrap(midiNote - 60 - this.tonic, this.scaleSize);
    }

    noteOn(midiNote) {
        if (this.scaleSize <= 0 || this.degreeOfSoundingNote.has(midiNote))
            return;

        const degree = this.degreeOf(midiNote);
        this.degreeOfSoundingNote.set(midiNote, degree);
        this.notesPerDegree.set(degree, (this.notesPerDegree.get(degree) ?? 0) + 1);
        this.activeScaleDegrees.add(degree);
        this.updateSpokeHighlights();
    }

    noteOff(midiNote) {
        // The degree the note lit, even if the scale or tonic changed while it sounded.
        const degree = this.degreeOfSoundingNote.get(midiNote);
        if (degree === undefined)
            return;

        this.degreeOfSoundingNote.delete(midiNote);
        const remaining = (this.notesPerDegree.get(degree) ?? 1) - 1;

        if (remaining > 0) {
            this.notesPerDegree.set(degree, remaining);
        } else {
            this.notesPerDegree.delete(degree);
            this.activeScaleDegrees.delete(degree);
        }
        this.updateSpokeHighlights();
    }

    updateHeldNotes(notes, freqs) {
        this.heldNotesMidi = notes ?? [];
        this.heldNotesFreqs = freqs ?? [];
        if (this.currentVizMode === "truekeys")
            this.drawTrueKeys();
    }

    updateSpokeHighlights() {
        if (this.currentVizMode !== "circle" || this.spokes.length === 0)
            return;
        this.spokes.forEach((spoke) => this.applySpokeLook(spoke));
    }
}
