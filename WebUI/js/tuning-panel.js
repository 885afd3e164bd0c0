// The Tuning tab's panel. Its controls and views arrive with the tuning panel work; until then it
// keeps the shape the page relies on, so start-up, the note globals and the resource table stay
// exactly as they will be.
export class TuningPanel {
    constructor(container, juce) {
        this.container = container;
        this.juce = juce;
        this.heldNotesMidi = [];
        this.heldNotesFreqs = [];
    }

    async init() {}

    async refreshState() {}

    noteOn(midiNote) {}

    noteOff(midiNote) {}

    updateHeldNotes(notes, freqs) {
        this.heldNotesMidi = notes;
        this.heldNotesFreqs = freqs;
    }
}
