// The editor in a real window: the Standalone under Xvfb shows the page, closing its window
// closes the page's port, a termination signal quits it as cleanly as the close button, and
// the web view's helper process never outlives it nor spins when the other one dies, and a dead
// helper never takes it down.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";

import { artifactPath, busyMachineDeadlineMs, cpuSeconds, eventually } from "./support.mjs";

const standalone = process.env.TOLLVANE_STANDALONE;

// A display of its own, well away from :0: JUCE falls back to :0 when DISPLAY is unset, so a
// server there would catch (and, when it goes, kill) every other test program's X connection.
async function startXvfb() {
    for (let attempt = 0; attempt < 20; ++attempt) {
        const number = 100 + Math.floor(Math.random() * 800);
        if (existsSync(`/tmp/.X${number}-lock`))
            continue;
        const xvfb = spawn("Xvfb", [`:${number}`, "-screen", "0", "1024x768x24", "-nolisten", "tcp"], { stdio: "ignore" });
        const exited = new Promise((resolve) => xvfb.on("exit", () => resolve(true)));
        const ready = await eventually(async () =>
            existsSync(`/tmp/.X11-unix/X${number}`) ? "ready"
                : (await Promise.race([exited, Promise.resolve(false)])) ? "gone" : null,
            { what: "Xvfb" });
        if (ready === "ready")
            return { xvfb, display: `:${number}` };
    }
    throw new Error("no free display for Xvfb");
}

// The TCP ports a process listens on, read from the kernel's tables: its socket inodes from
// /proc/<pid>/fd, and the listening sockets (state 0A) from /proc/net/tcp.
function listeningPorts(pid) {
    let inodes;
    try {
        inodes = new Set(readdirSync(`/proc/${pid}/fd`).map((fd) => {
            try { return readlinkSync(`/proc/${pid}/fd/${fd}`).match(/^socket:\[(\d+)\]$/)?.[1]; }
            catch { return undefined; }
        }).filter(Boolean));
    } catch {
        return [];
    }
    return readFileSync("/proc/net/tcp", "utf8").split("\n").slice(1)
        .map((line) => line.trim().split(/\s+/))
        .filter((f) => f.length > 9 && f[3] === "0A" && inodes.has(f[9]))
        .map((f) => parseInt(f[1].split(":")[1], 16));
}

function anyoneListensOn(port) {
    return readFileSync("/proc/net/tcp", "utf8").split("\n").slice(1)
        .map((line) => line.trim().split(/\s+/))
        .some((f) => f.length > 9 && f[3] === "0A" && parseInt(f[1].split(":")[1], 16) === port);
}

function run(command, args, env) {
    return execFileSync(command, args, { encoding: "utf8", env }).trim();
}

// A process is gone once it has exited, whether or not anyone has reaped it yet.
function isRunning(pid) {
    try {
        return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1][0] !== "Z";
    } catch {
        return false;
    }
}

// Every process descended from pid: the web view's helper and the browser engine's own.
function descendantsOf(pid) {
    const parents = new Map();
    for (const entry of readdirSync("/proc").filter((e) => /^\d+$/.test(e))) {
        try {
            parents.set(Number(entry), Number(readFileSync(`/proc/${entry}/stat`, "utf8").split(") ")[1].split(" ")[1]));
        } catch { /* gone meanwhile */ }
    }
    const found = [];
    for (let frontier = [pid]; frontier.length > 0;) {
        const children = [...parents].filter(([, parent]) => frontier.includes(parent)).map(([child]) => child);
        found.push(...children);
        frontier = children;
    }
    return found;
}

function commandLineOf(pid) {
    try { return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").join(" "); }
    catch { return ""; }
}

// Runs fn with the Standalone in a fresh home on its own display, once its page is on screen;
// afterwards nothing of it is left running.
async function withStandalone(fn) {
    assert.ok(standalone, "TOLLVANE_STANDALONE names no Standalone executable");

    // A fresh home: the plug-in writes its factory presets into the data folder on its first run.
    const home = mkdtempSync(path.join(tmpdir(), "tollvane-window-"));
    const { xvfb, display } = await startXvfb();
    const env = { ...process.env, DISPLAY: display, HOME: home,
                  XDG_CONFIG_HOME: path.join(home, ".config"), XDG_DATA_HOME: path.join(home, ".local/share"),
                  XDG_CACHE_HOME: path.join(home, ".cache") };
    const app = spawn(standalone, [], { env, stdio: ["ignore", "ignore", "pipe"] });
    const session = { app, home, env, errors: "", helpers: [] };
    app.stderr.on("data", (t) => { session.errors += t; });
    session.exited = new Promise((resolve) => app.on("exit", (code, signal) => resolve({ code, signal })));

    const close = async () => {
        // Nothing of the app may still write into the home while it goes.
        if (app.exitCode === null && app.signalCode === null) {
            app.kill("SIGKILL");
            await session.exited;
        }
        for (const pid of new Set([...session.helpers, ...descendantsOf(app.pid)]))
            if (isRunning(pid))
                process.kill(pid, "SIGKILL");
        xvfb.kill();
        // The browser engine's own processes, no longer the app's once their parent went, may
        // still be writing their caches there for a while on a busy machine.
        rmSync(home, { recursive: true, force: true, maxRetries: 30, retryDelay: 100 });
    };

    try {
        session.port = await eventually(() => listeningPorts(app.pid)[0], { what: "the page's port" });
        session.window = await eventually(() => {
            try { return run("xdotool", ["search", "--onlyvisible", "--name", "^Tollvane$"], env).split("\n")[0]; }
            catch { return null; }
        }, { what: "the editor's window" });

        // The page is up once its parchment covers a good part of the window.
        session.shot = artifactPath("window.png");
        session.parchment = await eventually(() => {
            run("import", ["-window", "root", session.shot], env);
            const share = Number(run("convert", [session.shot, "-fuzz", "3%", "-fill", "white", "-opaque", "#F5E6D3",
                                                 "-fill", "black", "+opaque", "white", "-format", "%[fx:mean]", "info:"], env));
            return share > 0.15 && share;
        }, { interval: 500, what: "the page on screen" });
        session.helpers = descendantsOf(app.pid);
        await fn(session);
    } finally {
        await close();
    }
}

test("the Standalone shows the page, and closing its window closes the port", { timeout: 5 * busyMachineDeadlineMs }, () => withStandalone(async (session) => {
    const { app, env, home, port, window } = session;
    const colours = Number(run("convert", [session.shot, "-unique-colors", "-format", "%w", "info:"], env));
    assert.ok(colours > 50, `only ${colours} colours on screen`);
    assert.ok(session.parchment < 0.9, "the screen is one flat colour");
    assert.ok(existsSync(path.join(home, ".local/share/Tollvane/Presets/Factory/Large Bells/Deep Bronze Tower.json")),
              "the factory presets are not in the test's own home");

    // The close button sits at the right end of the window's own title bar.
    const geometry = Object.fromEntries(run("xdotool", ["getwindowgeometry", "--shell", window], env)
        .split("\n").map((l) => l.split("=")));
    const x = Number(geometry.X) + Number(geometry.WIDTH) - 12, y = Number(geometry.Y) + 12;
    run("xdotool", ["mousemove", "--sync", String(x), String(y), "click", "1"], env);

    await eventually(() => !listeningPorts(app.pid).includes(port) || app.exitCode !== null,
                     { what: `port ${port} to close` });
    const result = await Promise.race([session.exited, new Promise((r) => setTimeout(() => r(null), busyMachineDeadlineMs))]);
    assert.deepEqual(result, { code: 0, signal: null }, session.errors);
    assert.equal(anyoneListensOn(port), false);
}));

// Where the page shows a control at 800 × 600 (the browser tests hold the same layout in Chromium).
const pagePoints = { tuningTab: [400, 70], tuningTabBackground: [310, 60], generatorHeader: [640, 325], generate: [600, 463], loadScl: [86, 441] };

test("in the Standalone, a click on Load .SCL with the generator open opens the .scl dialog", { timeout: 5 * busyMachineDeadlineMs }, () => withStandalone(async (session) => {
    const { env, window } = session;
    // The page fills the window below the Standalone's own 26 px title bar, inside its 1 px border.
    const geometry = Object.fromEntries(run("xdotool", ["getwindowgeometry", "--shell", window], env)
        .split("\n").map((l) => l.split("=")));
    const onScreen = ([x, y]) => [Number(geometry.X) + 1 + x, Number(geometry.Y) + 27 + y];
    const click = (point) => run("xdotool", ["mousemove", "--sync", ...onScreen(point).map(String), "click", "1"], env);
    const dialogs = () => {
        try { return run("xdotool", ["search", "--onlyvisible", "--name", "^Load Scala File$"], env); }
        catch { return ""; }
    };

    const shot = artifactPath("window-tuning-generator-open.png");
    const colourAt = (point) => {
        run("import", ["-window", "root", shot], env);
        const [x, y] = onScreen(point);
        return run("convert", [shot, "-format", `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, "info:"], env)
            .split(",").map(Number);
    };
    const near = (rgb, hex) => rgb.every((c, i) => Math.abs(c - ((hex >> (16 - 8 * i)) & 0xFF)) < 24);

    // The page may still be starting on a loaded machine, so each step waits for what it shows
    // rather than for a fixed time. The chosen tab is drawn in the page's light background.
    await eventually(() => { click(pagePoints.tuningTab); return near(colourAt(pagePoints.tuningTabBackground), 0xF5E6D3); },
                     { what: "the tuning tab to be chosen" });
    // The header toggles, so it is clicked again only when a click has plainly not been taken.
    let opened = false;
    for (let attempt = 0; attempt < 3 && !opened; ++attempt) {
        click(pagePoints.generatorHeader);
        // The generator is open: its Generate button shows the page's gold accent (#B8860B).
        opened = await eventually(() => near(colourAt(pagePoints.generate), 0xB8860B), { what: "Generate" })
            .then(() => true, () => false);
    }
    assert.ok(opened, `Generate shows ${colourAt(pagePoints.generate)}`);
    assert.equal(dialogs(), "", "a dialog is open before the click");

    click(pagePoints.loadScl);
    await eventually(dialogs, { what: "the Load Scala File dialog" });
}));

for (const signal of ["SIGTERM", "SIGINT"]) {
    test(`${signal} quits the Standalone cleanly and leaves no process behind`, { timeout: 5 * busyMachineDeadlineMs }, () => withStandalone(async (session) => {
        const { app, home } = session;
        const settings = path.join(home, ".config/Tollvane.settings");
        const before = existsSync(settings) ? readFileSync(settings, "utf8") : "";
        assert.ok(!before.includes("filterState"), "the plug-in's state was saved before quitting");
        const processes = session.helpers;
        assert.ok(processes.some((pid) => commandLineOf(pid).includes("--juce-gtkwebkitfork-child")),
                  "no web view helper process");

        app.kill(signal);
        const result = await Promise.race([session.exited, new Promise((r) => setTimeout(() => r(null), busyMachineDeadlineMs))]);
        assert.deepEqual(result, { code: 0, signal: null }, session.errors);
        assert.ok(readFileSync(settings, "utf8").includes("filterState"), "the settings hold no plug-in state");
        await eventually(() => !processes.some(isRunning), { what: "every helper process to end" });
    }));
}

test("the web view's helper ends by itself when the Standalone is killed", { timeout: 5 * busyMachineDeadlineMs }, () => withStandalone(async (session) => {
    const processes = session.helpers;
    assert.equal(processes.filter((pid) => commandLineOf(pid).includes("--juce-gtkwebkitfork-child")).length, 1);

    session.app.kill("SIGKILL");
    await session.exited;
    await eventually(() => !processes.some(isRunning), { what: "the orphaned helper processes to end" });
}));

test("the Standalone stays idle when its web view's helper dies", { timeout: 5 * busyMachineDeadlineMs }, () => withStandalone(async (session) => {
    const helper = session.helpers.find((pid) => commandLineOf(pid).includes("--juce-gtkwebkitfork-child"));
    process.kill(helper, "SIGKILL");
    await eventually(() => !isRunning(helper), { what: "the helper to die" });

    await new Promise((r) => setTimeout(r, 500));
    const before = cpuSeconds(session.app.pid), start = performance.now();
    await new Promise((r) => setTimeout(r, 3000));
    const share = (cpuSeconds(session.app.pid) - before) / ((performance.now() - start) / 1000);
    assert.ok(share < 0.25, `the Standalone used ${(share * 100).toFixed(1)} % of a core`);
}));

test("the Standalone quits cleanly and writes its settings after its web view's helper was killed", { timeout: 5 * busyMachineDeadlineMs }, () => withStandalone(async (session) => {
    const { app, home } = session;
    const helper = session.helpers.find((pid) => commandLineOf(pid).includes("--juce-gtkwebkitfork-child"));
    process.kill(helper, "SIGKILL");
    await eventually(() => !isRunning(helper), { what: "the helper to die" });

    // Closing the web view writes to the dead helper's channel: that must not raise SIGPIPE.
    app.kill("SIGTERM");
    const result = await Promise.race([session.exited, new Promise((r) => setTimeout(() => r(null), busyMachineDeadlineMs))]);
    assert.deepEqual(result, { code: 0, signal: null }, session.errors);
    assert.ok(readFileSync(path.join(home, ".config/Tollvane.settings"), "utf8").includes("filterState"),
              "the settings hold no plug-in state");
}));
