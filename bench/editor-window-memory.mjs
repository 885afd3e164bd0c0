// The open window's memory while the instrument plays: the windowed test host (editor_host, under an
// Xvfb display of its own) loads the plug-in, opens its editor, waits for the page and plays a
// looping four-note phrase in real time. Every sample adds up the resident memory of the host and
// of everything it started (the web view helper and the browser engine's processes); the figure
// that matters is the growth from the first minute to the end. A soak of minutes: run it by hand.
//
//   node bench/editor-window-memory.mjs [--editor-host build/tests/host/editor_host_artefacts/Release/editor_host]
//                                       [--bundle build/Tollvane_artefacts/Release/VST3/Tollvane.vst3]
//                                       [--minutes 8] [--interval 30] [--limit-mb 15]
//
// Prints one line per sample (seconds, MB per process kind, total) and the growth; exits 1 when
// the growth passes the limit. Needs Xvfb.

import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { EditorHost, descendantsOf, sleep, startDisplay } from "./editor-host.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: options } = parseArgs({
    options: {
        "editor-host": { type: "string", default: path.join(root, "build/tests/host/editor_host_artefacts/Release/editor_host") },
        bundle: { type: "string", default: path.join(root, "build/Tollvane_artefacts/Release/VST3/Tollvane.vst3") },
        minutes: { type: "string", default: "8" },
        interval: { type: "string", default: "30" },
        "limit-mb": { type: "string", default: "15" },
    },
});

// Resident kB and the command name, or null for a process that has gone.
function residentOf(pid) {
    try {
        const status = readFileSync(`/proc/${pid}/status`, "utf8");
        return { name: status.match(/^Name:\s+(.*)$/m)[1], kB: Number(status.match(/^VmRSS:\s+(\d+)/m)?.[1] ?? 0) };
    } catch {
        return null;
    }
}

function sample(hostPid) {
    const byName = new Map();
    for (const pid of [hostPid, ...descendantsOf(hostPid)]) {
        const resident = residentOf(pid);
        if (resident)
            byName.set(resident.name, (byName.get(resident.name) ?? 0) + resident.kB);
    }
    const total = [...byName.values()].reduce((a, b) => a + b, 0);
    return { byName, total };
}

const display = await startDisplay();
const host = EditorHost.start(options["editor-host"], options.bundle, display.name);
const command = (line) => host.command(line);

try {
    if ((await command("open")) !== "opened")
        throw new Error("the host opened no editor");

    // The page is there once the browser engine's web process runs; a little more for its start-up.
    for (let i = 0; i < 600 && ![...sample(host.child.pid).byName.keys()].some((n) => n.startsWith("WebKitWebProces")); ++i)
        await sleep(100);
    await sleep(5000);

    if ((await command("play")) !== "playing")
        throw new Error("the host does not play");

    const seconds = Number(options.minutes) * 60;
    const interval = Number(options.interval);
    const mb = (kB) => (kB / 1024).toFixed(1);
    const started = Date.now();
    let atFirstMinute = null, last = null;

    for (let t = 0; t <= seconds; t += interval) {
        await sleep(Math.max(0, started + t * 1000 - Date.now()));
        last = sample(host.child.pid);
        if (t >= 60 && atFirstMinute === null)
            atFirstMinute = last;
        const parts = [...last.byName].map(([name, kB]) => `${name} ${mb(kB)}`).join(", ");
        console.log(`${String(t).padStart(4)} s  total ${mb(last.total)} MB  (${parts})`);
    }

    const growth = (last.total - atFirstMinute.total) / 1024;
    const limit = Number(options["limit-mb"]);
    console.log(`growth from the first minute to minute ${options.minutes}: ${growth.toFixed(1)} MB`
                + ` (limit ${limit} MB): ${growth <= limit ? "within" : "OVER"}`);
    process.exitCode = growth <= limit ? 0 : 1;
} finally {
    await host.stop();
    display.stop();
}
