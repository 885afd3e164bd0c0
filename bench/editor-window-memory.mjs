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

import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function parentOf(pid) {
    try {
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    } catch {
        return -1;
    }
}

function descendantsOf(pid) {
    const children = new Map();
    for (const entry of readdirSync("/proc")) {
        if (!/^\d+$/.test(entry))
            continue;
        const parent = parentOf(entry);
        if (!children.has(parent))
            children.set(parent, []);
        children.get(parent).push(Number(entry));
    }
    const found = [];
    for (const queue = [pid]; queue.length > 0;) {
        for (const child of children.get(queue.shift()) ?? []) {
            found.push(child);
            queue.push(child);
        }
    }
    return found;
}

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

function startDisplay() {
    for (let attempt = 0; attempt < 50; ++attempt) {
        const number = 300 + Math.floor(Math.random() * 600);
        if (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`))
            continue;
        const server = spawn("Xvfb", [`:${number}`, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], { stdio: "ignore" });
        return { server, name: `:${number}` };
    }
    throw new Error("no free display number");
}

const display = startDisplay();
const home = mkdtempSync(path.join(tmpdir(), "tollvane-soak-home-"));
const env = { ...process.env, DISPLAY: display.name, HOME: home, XDG_DATA_HOME: path.join(home, ".local/share") };
delete env.LD_PRELOAD;
delete env.MALLOC_CHECK_;
await sleep(1000);

const host = spawn(options["editor-host"], [options.bundle], { stdio: ["pipe", "pipe", "inherit"], env });
const lines = readline.createInterface({ input: host.stdout })[Symbol.asyncIterator]();
const command = async (line) => {
    host.stdin.write(line + "\n");
    return (await lines.next()).value;
};

try {
    if ((await command("open")) !== "opened")
        throw new Error("the host opened no editor");

    // The page is there once the browser engine's web process runs; a little more for its start-up.
    for (let i = 0; i < 600 && ![...sample(host.pid).byName.keys()].some((n) => n.startsWith("WebKitWebProces")); ++i)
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
        last = sample(host.pid);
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
    host.stdin.write("quit\n");
    await Promise.race([new Promise((r) => host.on("exit", r)), sleep(5000)]);
    host.kill("SIGKILL");
    display.server.kill();
    rmSync(home, { recursive: true, force: true });
}
