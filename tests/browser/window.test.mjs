// The editor in a real window: the Standalone under Xvfb shows the page, and closing its window
// closes the page's port.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";

import { artifactPath, eventually } from "./support.mjs";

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
            { timeout: 10000, what: "Xvfb" });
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

test("the Standalone shows the page, and closing its window closes the port", { timeout: 90000 }, async () => {
    assert.ok(standalone, "TOLLVANE_STANDALONE names no Standalone executable");

    // A fresh home: the plug-in writes its factory presets into the data folder on its first run.
    const home = mkdtempSync(path.join(tmpdir(), "tollvane-window-"));
    const { xvfb, display } = await startXvfb();
    let app, exited;

    try {
        const env = { ...process.env, DISPLAY: display, HOME: home,
                      XDG_CONFIG_HOME: path.join(home, ".config"), XDG_DATA_HOME: path.join(home, ".local/share"),
                      XDG_CACHE_HOME: path.join(home, ".cache") };
        app = spawn(standalone, [], { env, stdio: ["ignore", "ignore", "pipe"] });
        let appErrors = "";
        app.stderr.on("data", (t) => { appErrors += t; });
        exited = new Promise((resolve) => app.on("exit", (code, signal) => resolve({ code, signal })));

        const port = await eventually(() => listeningPorts(app.pid)[0], { timeout: 20000, what: "the page's port" });

        const window = await eventually(() => {
            try { return run("xdotool", ["search", "--onlyvisible", "--name", "^Tollvane$"], env).split("\n")[0]; }
            catch { return null; }
        }, { timeout: 20000, what: "the editor's window" });

        // The page is up once its parchment covers a good part of the window.
        const shot = artifactPath("window.png");
        const parchment = await eventually(() => {
            run("import", ["-window", "root", shot], env);
            const share = Number(run("convert", [shot, "-fuzz", "3%", "-fill", "white", "-opaque", "#F5E6D3",
                                                 "-fill", "black", "+opaque", "white", "-format", "%[fx:mean]", "info:"], env));
            return share > 0.15 && share;
        }, { timeout: 30000, interval: 500, what: "the page on screen" });
        const colours = Number(run("convert", [shot, "-unique-colors", "-format", "%w", "info:"], env));
        assert.ok(colours > 50, `only ${colours} colours on screen`);
        assert.ok(parchment < 0.9, "the screen is one flat colour");
        assert.ok(existsSync(path.join(home, ".local/share/Tollvane/Presets/Factory/Large Bells/Deep Bronze Tower.json")),
                  "the factory presets are not in the test's own home");

        // The close button sits at the right end of the window's own title bar.
        const geometry = Object.fromEntries(run("xdotool", ["getwindowgeometry", "--shell", window], env)
            .split("\n").map((l) => l.split("=")));
        const x = Number(geometry.X) + Number(geometry.WIDTH) - 12, y = Number(geometry.Y) + 12;
        run("xdotool", ["mousemove", "--sync", String(x), String(y), "click", "1"], env);

        await eventually(() => !listeningPorts(app.pid).includes(port) || app.exitCode !== null,
                         { timeout: 15000, what: `port ${port} to close` });
        const result = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 15000))]);
        assert.deepEqual(result, { code: 0, signal: null }, appErrors);
        assert.equal(anyoneListensOn(port), false);
        app = null;
    } finally {
        // Nothing of the app may still write into the home while it goes.
        if (app) {
            app.kill("SIGKILL");
            await exited;
        }
        xvfb.kill();
        rmSync(home, { recursive: true, force: true });
    }
});
