// The idle editor's cost: the page host's CPU time (user + system, every thread) while Debian's
// Chromium shows the page, connected and idle on the Instrument tab, with no note playing and the
// levels at rest. Process CPU time, not wall time, so other work on the machine only adds noise
// through cache and scheduler effects; take the minimum of several runs.
//
//   node bench/editor-idle-cpu.mjs [--page-host build/tools/page_host/page_host] [--seconds 20]
//                                  [--runs 3] [--no-page]
//
// --no-page measures the page host with no browser at all, for comparison. Prints one line per run
// and the minimum, as a percentage of one core. Needs node, /usr/bin/chromium and npm ci at the
// repository root (the browser tests' setup).

import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { PageHost, eventually, launchBrowser } from "../tests/browser/support.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: options } = parseArgs({
    options: {
        "page-host": { type: "string", default: path.join(root, "build/tools/page_host/page_host") },
        seconds: { type: "string", default: "20" },
        runs: { type: "string", default: "3" },
        "no-page": { type: "boolean", default: false },
    },
});

const seconds = Number(options.seconds);
const runs = Number(options.runs);
const settleMs = 3000;

// utime + stime of the whole process (its exited threads included), in clock ticks.
const clockTicksPerSecond = 100;
function cpuSeconds(pid) {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The command name may hold spaces: the fields counted here start after its closing parenthesis.
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / clockTicksPerSecond;
}

// Context switches of every live thread: how often the process woke, the steadier of the two
// figures on a busy machine.
function contextSwitches(pid) {
    let total = 0;
    for (const task of readdirSync(`/proc/${pid}/task`)) {
        try {
            const status = readFileSync(`/proc/${pid}/task/${task}/status`, "utf8");
            for (const match of status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)$/gm))
                total += Number(match[1]);
        } catch {
            // The thread ended meanwhile.
        }
    }
    return total;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function measureOnce() {
    const host = await PageHost.start(options["page-host"]);
    let browser;

    try {
        if (!options["no-page"]) {
            browser = await launchBrowser();
            const page = await browser.context.newPage();
            const consoleLines = [];
            page.on("console", (message) => consoleLines.push(message.text()));
            await page.goto(host.url);
            await eventually(() => consoleLines.includes("[Tuning] Panel initialized successfully"),
                { timeout: 20000, what: "the page's start-up" });
        }

        // Start-up work (serving the page, the first relay traffic) is not idle cost.
        await sleep(settleMs);
        const pid = host.child.pid;
        const before = { cpu: cpuSeconds(pid), switches: contextSwitches(pid) };
        await sleep(seconds * 1000);
        return { percent: (100 * (cpuSeconds(pid) - before.cpu)) / seconds,
                 switchesPerSecond: (contextSwitches(pid) - before.switches) / seconds };
    } finally {
        await browser?.close();
        await host.stop();
    }
}

const results = [];
for (let run = 1; run <= runs; ++run) {
    const { percent, switchesPerSecond } = await measureOnce();
    results.push(percent);
    console.log(`run ${run}: ${percent.toFixed(2)} % of a core over ${seconds} s, ${switchesPerSecond.toFixed(0)} context switches/s`);
}
console.log(`editor idle, ${options["no-page"] ? "no page" : "page connected"}: min ${Math.min(...results).toFixed(2)} %`
            + ` (runs: ${results.map((r) => r.toFixed(2)).join(", ")})`);
