#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// What the kernel shows of other processes, read from /proc, and the programs the window tests
// start: an Xvfb display of their own and child programs with a line-based stdin and stdout.
namespace hosttest::processes
{
    bool isRunning (pid_t);                   // exited (a zombie) counts as gone
    std::vector<pid_t> descendantsOf (pid_t); // children, their children, ...
    std::string commandLineOf (pid_t);        // arguments joined by spaces
    int descriptorCount (pid_t);

    /** Seconds of CPU used by the process's threads, leaving out those with this name. */
    double cpuSecondsExcept (pid_t, const std::string& threadName = {});

    /** How often each of the process's threads with this name went to sleep and was woken again
        over the given time: voluntary context switches per second, one entry per thread. */
    std::vector<double> wakeupsPerSecond (pid_t, const std::string& threadName, std::chrono::milliseconds over);

    /** The web view helpers among a process's descendants, and everything they started. */
    std::vector<pid_t> webViewProcessesOf (pid_t);

    /** True once a loopback connection to a port the process listens on is established. */
    bool hasConnectionToItsPort (pid_t);

    /** The TCP ports the process listens on. */
    std::set<unsigned> listeningPortsOf (pid_t);

    /** How long a test waits for what must happen (a page, a helper's end, a host's answer): several
        times what a machine busy several times over needs, so that only a fault ever waits it out.
        How fast it happens is measured in bench/, not here. */
    constexpr std::chrono::seconds busyMachineDeadline { 300 };

    /** Polls until the condition holds or the time is up; returns the condition's last answer. */
    bool eventually (const std::function<bool()>&, std::chrono::milliseconds timeout,
                     std::chrono::milliseconds interval = std::chrono::milliseconds (100));

    /** An X server of its own, away from :0, for the object's lifetime. */
    class VirtualDisplay
    {
    public:
        VirtualDisplay();
        ~VirtualDisplay();
        const std::string& name() const { return display; }
        bool isRunning() const { return pid > 0; }
        pid_t getPid() const { return pid; }

    private:
        pid_t pid = -1;
        std::string display;
    };

    /** A program started with its own environment; stdin and stdout are pipes, stderr a file (and
        stdout too, if asked: then readLine has nothing to read). */
    class ChildProgram
    {
    public:
        ChildProgram (const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                      const std::string& stderrFile, bool stdoutToFileToo = false);
        ~ChildProgram();

        pid_t getPid() const { return pid; }
        void send (const std::string& line);
        void closeInput();

        /** The next line of output, or "" when none comes in time. */
        std::string readLine (std::chrono::milliseconds timeout = busyMachineDeadline);

        /** Waits for the exit; the status as waitpid gives it, or -1 when it did not end in time. */
        int wait (std::chrono::milliseconds timeout = busyMachineDeadline);
        void kill (int signal);

    private:
        pid_t pid = -1;
        int input = -1, output = -1;
        std::string buffered;
        bool reaped = false;
    };

    /** The environment of this process with these entries changed ("" removes one). */
    std::map<std::string, std::string> environmentWith (const std::map<std::string, std::string>& changes);
}
