// Many editor windows opened at the same moment, each in a windowed test host of its own (editor_host,
// under one Xvfb display), half VST3 and half LV2, optionally with a spinning thread on every core:
// how long each page takes from its web view's start to its connection, and how long each close
// (the host's deletion of the editor) holds its host's message thread. The host tests only ask
// that every page arrives and every close returns; the figures here are the targets.
//
//   node bench/editor-windows-at-once.mjs [--editors 12] [--busy 8] [--page-target-s 60]
//                                         [--close-target-ms 100] [--build build]
//
// --busy 0 runs on an otherwise idle machine. Prints each page's seconds and each close's
// milliseconds, then the slowest of each against its target; exits 1 when one is missed or a page
// never arrives. Needs Xvfb.

import { spawn } from "node:child_process";
import { availableParallelism } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { EditorHost, descendantsOf, isRunning, sleep, startDisplay } from "./editor-host.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: options } = parseArgs({
    options: {
        build: { type: "string", default: path.join(root, "build") },
        editors: { type: "string", default: "12" },
        busy: { type: "string", default: String(availableParallelism()) },
        "page-target-s": { type: "string", default: "60" },
        "close-target-ms": { type: "string", default: "100" },
        "give-up-s": { type: "string", default: "600" },
    },
});

const build = path.resolve(options.build);
const editorHost = path.join(build, "tests/host/editor_host_artefacts/Release/editor_host");
const bundles = [path.join(build, "Tollvane_artefacts/Release/VST3/Tollvane.vst3"),
                 path.join(build, "Tollvane_artefacts/Release/LV2/Tollvane.lv2")];

// A spinning process per core, as a loaded machine has.
const spinners = Array.from({ length: Number(options.busy) },
    () => spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));

const display = await startDisplay();
const hosts = [];

try {
    for (let i = 0; i < Number(options.editors); ++i)
        hosts.push(EditorHost.start(editorHost, bundles[i % bundles.length], display.name));

    const opened = await Promise.all(hosts.map((h) => h.command("open")));
    if (opened.some((answer) => answer !== "opened"))
        throw new Error(`not every host opened its editor: ${opened.join(", ")}`);

    const started = Date.now();
    while (hosts.some((h) => h.secondsToPage() === null) && Date.now() - started < Number(options["give-up-s"]) * 1000)
        await sleep(250);

    const pages = hosts.map((h) => h.secondsToPage());
    console.log(`seconds from each web view's start to its page: ${pages.map((s) => s ?? "never").join(" ")}`);

    const helpers = hosts.flatMap((h) => descendantsOf(h.child.pid));
    const closes = [];
    for (const h of hosts) {
        const answer = await h.command("close");
        closes.push(answer?.startsWith("closed ") ? Number(answer.slice(7)) : null);
    }
    console.log(`milliseconds each close held its host's message thread: ${closes.map((ms) => ms ?? "none").join(" ")}`);

    for (let i = 0; i < 100 && helpers.some(isRunning); ++i)
        await sleep(100);

    const slowestPage = Math.max(...pages.map((s) => s ?? Infinity));
    const slowestClose = Math.max(...closes.map((ms) => ms ?? Infinity));
    const pageTarget = Number(options["page-target-s"]), closeTarget = Number(options["close-target-ms"]);
    console.log(`${hosts.length} editors, ${spinners.length} busy cores: slowest page ${slowestPage} s (target ${pageTarget} s),`
                + ` slowest close ${slowestClose} ms (target ${closeTarget} ms),`
                + ` helpers left running ${helpers.filter(isRunning).length}`);
    process.exitCode = slowestPage <= pageTarget && slowestClose <= closeTarget && ! helpers.some(isRunning) ? 0 : 1;
} finally {
    for (const s of spinners)
        s.kill("SIGKILL");
    await Promise.all(hosts.map((h) => h.stop()));
    display.stop();
}
