// Shared by the browser tests: the page host process and Debian's Chromium, driven by playwright-core.

import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";
import { chromium } from "playwright-core";

export const artifactsDir = process.env.TOLLVANE_ARTIFACTS ?? path.resolve("test-artifacts");

export function artifactPath(name) {
    mkdirSync(artifactsDir, { recursive: true });
    return path.join(artifactsDir, name);
}

// The page host prints the page URL first and answers one line per command on stdin.
// A wrapper (such as ["prlimit", "--nofile=1024", "--"]) runs the host through another program
// that execs it, so the host keeps the wrapper's process id.
export class PageHost {
    static async start(executable = process.env.TOLLVANE_PAGE_HOST, { wrapper = [] } = {}) {
        if (!executable)
            throw new Error("TOLLVANE_PAGE_HOST names no page_host executable");

        // A fresh home: the processor writes its preset library there, never into the real one.
        const home = mkdtempSync(path.join(tmpdir(), "tollvane-home-"));
        const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, ".local/share") };
        const [command, ...args] = [...wrapper, executable];
        const host = new PageHost(spawn(command, args, { stdio: ["pipe", "pipe", "pipe"], env }));
        host.home = home;
        host.exited.then(() => rmSync(home, { recursive: true, force: true }));
        host.url = await host.nextLine();
        if (!host.url.startsWith("http://127.0.0.1:"))
            throw new Error("page_host printed no URL: " + host.url);
        return host;
    }

    constructor(child) {
        this.child = child;
        this.stderr = "";
        this.lines = [];
        this.waiting = [];
        this.exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
        child.stderr.setEncoding("utf8");
        child.stderr.on("data", (text) => { this.stderr += text; });
        readline.createInterface({ input: child.stdout }).on("line", (line) => {
            const waiter = this.waiting.shift();
            if (waiter) waiter(line);
            else this.lines.push(line);
        });
    }

    nextLine() {
        if (this.lines.length > 0)
            return Promise.resolve(this.lines.shift());
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error("page_host did not answer")), busyMachineDeadlineMs);
            this.waiting.push((line) => { clearTimeout(timer); resolve(line); });
        });
    }

    async command(line) {
        this.child.stdin.write(line + "\n");
        const reply = await this.nextLine();
        if (reply.startsWith("error"))
            throw new Error(`page_host: ${line}: ${reply}`);
        return reply;
    }

    async getParameter(id) {
        const reply = await this.command(`get ${id}`);
        return Number(reply.split(" ")[2]);
    }

    async stop() {
        if (this.child.exitCode !== null)
            return this.child.exitCode;
        this.child.stdin.write("stop\n");
        return this.exited;
    }

    // The provider's diagnostic lines: one per path it did not serve.
    missingResources() {
        return this.stderr.split("\n").filter((l) => l.startsWith("Tollvane: Resource not found: "));
    }
}

// Debian's Chromium with a fresh profile, nothing running in the background, no browser download.
// Headless Chromium hides scroll bars; with scrollBars they are drawn as in the plug-in's web view,
// taking their room and showing in screenshots.
export async function launchBrowser({ scrollBars = false } = {}) {
    const profile = mkdtempSync(path.join(tmpdir(), "tollvane-chromium-"));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: "/usr/bin/chromium",
        headless: true,
        ignoreDefaultArgs: scrollBars ? ["--hide-scrollbars"] : [],
        viewport: { width: 800, height: 600 },
        args: [
            "--no-sandbox",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
        ],
    });
    const close = async () => {
        await context.close();
        rmSync(profile, { recursive: true, force: true });
    };
    return { context, close };
}

// The pixels of an element as the screen shows it: a screenshot of its box, decoded by the page
// itself. Answers { width, height, data } with data in RGBA order, row by row.
export async function screenPixels(page, locator) {
    const png = await locator.screenshot();
    return page.evaluate(async (base64) => {
        const image = new Image();
        image.src = "data:image/png;base64," + base64;
        await image.decode();
        const canvas = document.createElement("canvas");
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext("2d");
        context.drawImage(image, 0, 0);
        return { width: image.width, height: image.height, data: [...context.getImageData(0, 0, image.width, image.height).data] };
    }, png.toString("base64"));
}

// How long a test waits for what must happen: several times what a machine busy several times
// over needs, so that only a fault waits it out. How fast things happen is measured in bench/.
export const busyMachineDeadlineMs = 120000;

// Polls until fn() gives a truthy value (or times out); answers that value.
export async function eventually(fn, { timeout = busyMachineDeadlineMs, interval = 50, what = "condition" } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
        const value = await fn();
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await new Promise((r) => setTimeout(r, interval));
    }
}

const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));

// CPU time a process has used so far, in seconds: all its threads, or only the one given (the
// main thread, which runs the message loop, has the process's own id).
export function cpuSeconds(pid, thread = undefined) {
    const stat = readFileSync(thread === undefined ? `/proc/${pid}/stat` : `/proc/${pid}/task/${thread}/stat`, "utf8");
    const fields = stat.split(") ")[1].split(" ");
    return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
}
