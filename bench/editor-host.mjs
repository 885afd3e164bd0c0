// What the window benchmarks share: an Xvfb display of their own, the windowed test host
// (editor_host) driven line by line, and the processes it started.

import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function parentOf(pid) {
    try {
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    } catch {
        return -1;
    }
}

// Children, their children, and so on.
export function descendantsOf(pid) {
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

// An exited process that is not reaped yet (a zombie) counts as gone.
export function isRunning(pid) {
    try {
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
    } catch {
        return false;
    }
}

export async function startDisplay() {
    for (let attempt = 0; attempt < 50; ++attempt) {
        const number = 300 + Math.floor(Math.random() * 600);
        if (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`))
            continue;
        const server = spawn("Xvfb", [`:${number}`, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], { stdio: "ignore" });
        for (let i = 0; i < 100 && !existsSync(`/tmp/.X11-unix/X${number}`); ++i)
            await sleep(100);
        return { name: `:${number}`, pid: server.pid, stop: () => server.kill() };
    }
    throw new Error("no free display number");
}

// editor_host with one bundle, its home in a temporary folder (presets land there), its standard
// error kept for reading.
export class EditorHost {
    static start(program, bundle, display) {
        return new EditorHost(program, bundle, display);
    }

    constructor(program, bundle, display) {
        this.home = mkdtempSync(path.join(tmpdir(), "tollvane-bench-home-"));
        const env = { ...process.env, DISPLAY: display, HOME: this.home, XDG_DATA_HOME: path.join(this.home, ".local/share") };
        delete env.LD_PRELOAD;
        delete env.MALLOC_CHECK_;
        this.child = spawn(program, [bundle], { stdio: ["pipe", "pipe", "pipe"], env });
        this.errors = "";
        this.child.stderr.on("data", (chunk) => { this.errors += chunk; });
        this.lines = readline.createInterface({ input: this.child.stdout })[Symbol.asyncIterator]();
    }

    // Sends a command and answers the host's next line.
    async command(line) {
        this.child.stdin.write(line + "\n");
        return (await this.lines.next()).value;
    }

    // Seconds from the web view's start to its page, as the editor reports them; null before.
    secondsToPage() {
        const found = this.errors.match(/WebBrowserComponent: the page connected ([\d.]+) s/);
        return found ? Number(found[1]) : null;
    }

    async stop() {
        if (this.child.exitCode === null) {
            this.child.stdin.write("quit\n");
            await Promise.race([new Promise((r) => this.child.on("exit", r)), sleep(5000)]);
            this.child.kill("SIGKILL");
        }
        rmSync(this.home, { recursive: true, force: true });
    }
}
