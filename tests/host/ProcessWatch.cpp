/*
 * Inspects running processes through Linux /proc and starts helper programs for the host tests.
 * Small readers parse /proc/<pid>/stat, fd links, task folders and /proc/net/tcp, and the public
 * queries (descendants, CPU time, wakeups, listening ports) are built on them. VirtualDisplay
 * starts Xvfb on a free display number and stops it when destroyed. ChildProgram spawns a program
 * with a pipe on stdin, its stdout on a pipe or on the stderr file, and it reads lines with a
 * deadline and reaps the child. eventually is the polling loop used for waiting on both.
 */
#include "ProcessWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// The current environment, passed to Xvfb unchanged and copied by environmentWith.
extern char** environ;

namespace hosttest::processes
{
    namespace
    {
        std::string readFile (const std::string& path)
        {
            // A path that cannot be opened gives an empty string, which callers read as a process
            // or thread that is gone.
            std::ifstream in (path);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }

        // The fields after the command name in /proc/<pid>/stat (state is the first).
        std::vector<std::string> statFields (const std::string& path)
        {
            const auto text = readFile (path);
            // The command name sits in parentheses and may itself contain ") ", so the last
            // occurrence marks its end. After it, index 0 is the state, 1 the parent pid, and 11
            // and 12 the user and system ticks.
            const auto end = text.rfind (") ");
            std::vector<std::string> fields;

            if (end == std::string::npos)
                return fields;

            std::istringstream rest (text.substr (end + 2));
            for (std::string field; rest >> field;)
                fields.push_back (field);

            return fields;
        }

        std::vector<pid_t> numericEntries (const std::string& folder)
        {
            std::vector<pid_t> result;

            if (auto* dir = opendir (folder.c_str()))
            {
                // Only all-digit names are kept, which drops "." and "..". The empty-name check is
                // needed because all_of is true on an empty range.
                while (auto* entry = readdir (dir))
                    if (std::all_of (entry->d_name, entry->d_name + std::strlen (entry->d_name), ::isdigit) && entry->d_name[0] != 0)
                        result.push_back (std::atoi (entry->d_name));

                closedir (dir);
            }

            return result;
        }

        std::set<std::string> socketInodesOf (pid_t pid)
        {
            std::set<std::string> inodes;
            const auto folder = "/proc/" + std::to_string (pid) + "/fd/";

            for (auto fd : numericEntries (folder))
            {
                char target[256] {};
                // readlink writes no terminator, so the returned length bounds the string. For
                // "socket:[4711]" (length 13), skipping 8 and taking 13 - 9 = 4 characters gives
                // "4711".
                const auto length = readlink ((folder + std::to_string (fd)).c_str(), target, sizeof (target) - 1);

                if (length > 0 && std::string (target, (size_t) length).rfind ("socket:[", 0) == 0)
                    inodes.insert (std::string (target + 8, (size_t) length - 9));
            }

            return inodes;
        }

        struct TcpEntry
        {
            unsigned localPort, remotePort;
            std::string state, inode;
        };

        std::vector<TcpEntry> tcpTable()
        {
            std::vector<TcpEntry> entries;
            std::istringstream table (readFile ("/proc/net/tcp"));
            std::string line;
            // Skips the column header line.
            std::getline (table, line);

            while (std::getline (table, line))
            {
                std::istringstream fields (line);
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
                fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
                // Addresses look like "0100007F:1F90"; the hex digits after the colon are the
                // port, so 1F90 gives 8080.
                const auto port = [] (const std::string& address) { return (unsigned) std::stoul (address.substr (address.find (':') + 1), nullptr, 16); };

                // A blank or short line leaves inode empty and is not recorded.
                if (! inode.empty())
                    entries.push_back ({ port (local), port (remote), state, inode });
            }

            return entries;
        }
    }

    bool isRunning (pid_t pid)
    {
        const auto fields = statFields ("/proc/" + std::to_string (pid) + "/stat");
        // A missing stat file, a zombie (Z) or a dead (X) process all count as not running.
        return ! fields.empty() && fields[0] != "Z" && fields[0] != "X";
    }

    std::vector<pid_t> descendantsOf (pid_t root)
    {
        // Maps each parent pid (field 1) to its children, built from one scan of every process.
        std::multimap<pid_t, pid_t> children;

        for (auto pid : numericEntries ("/proc"))
        {
            const auto fields = statFields ("/proc/" + std::to_string (pid) + "/stat");

            if (fields.size() > 1)
                children.emplace (std::atoi (fields[1].c_str()), pid);
        }

        std::vector<pid_t> found;

        // Breadth-first: each round gathers the children of the previous round and stops at a
        // round with none. The root itself is not included in the result.
        for (std::vector<pid_t> frontier { root }; ! frontier.empty();)
        {
            std::vector<pid_t> next;

            for (auto parent : frontier)
                for (auto [it, end] = children.equal_range (parent); it != end; ++it)
                    next.push_back (it->second);

            found.insert (found.end(), next.begin(), next.end());
            frontier = next;
        }

        return found;
    }

    std::string commandLineOf (pid_t pid)
    {
        auto text = readFile ("/proc/" + std::to_string (pid) + "/cmdline");
        // Arguments are NUL-separated; turning them into spaces lets callers search the whole
        // command line as one string.
        std::replace (text.begin(), text.end(), '\0', ' ');
        return text;
    }

    int descriptorCount (pid_t pid)
    {
        // Counts the open descriptors; a folder that cannot be read gives 0.
        return (int) numericEntries ("/proc/" + std::to_string (pid) + "/fd").size();
    }

    namespace
    {
        // Calls visit (thread id, its /proc folder, its name) for every thread of the process.
        template <typename Visit>
        void forEachThread (pid_t pid, Visit&& visit)
        {
            const auto folder = "/proc/" + std::to_string (pid) + "/task/";

            for (auto task : numericEntries (folder))
            {
                const auto base = folder + std::to_string (task);
                auto name = readFile (base + "/comm");

                // comm ends in a newline, which would otherwise break comparisons with thread
                // names.
                if (! name.empty() && name.back() == '\n')
                    name.pop_back();

                visit (task, base, name);
            }
        }
    }

    double cpuSecondsExcept (pid_t pid, const std::string& threadName)
    {
        double ticks = 0;

        forEachThread (pid, [&] (pid_t, const std::string& base, const std::string& name) {
            const auto fields = statFields (base + "/stat");

            // An empty threadName counts every thread; otherwise threads with that name are left
            // out. For example, 250 ticks at 100 ticks per second give 2.5 seconds.
            if (fields.size() > 12 && (threadName.empty() || name != threadName))
                ticks += std::atof (fields[11].c_str()) + std::atof (fields[12].c_str());
        });

        return ticks / (double) sysconf (_SC_CLK_TCK);
    }

    std::vector<double> wakeupsPerSecond (pid_t pid, const std::string& threadName, std::chrono::milliseconds over)
    {
        const auto switchesByThread = [&] {
            std::map<pid_t, long> switches;

            forEachThread (pid, [&] (pid_t task, const std::string& base, const std::string& name) {
                const auto status = readFile (base + "/status");
                // Voluntary switches count how often the thread blocked and was woken again. Only
                // threads named exactly threadName are sampled.
                const auto at = status.find ("\nvoluntary_ctxt_switches:");

                if (name == threadName && at != std::string::npos)
                    switches[task] = std::atol (status.c_str() + status.find (':', at) + 1);
            });

            return switches;
        };

        const auto before = switchesByThread();
        std::this_thread::sleep_for (over);
        const auto seconds = std::chrono::duration<double> (over).count();

        std::vector<double> rates;

        // Only threads present in both samples give a rate, one entry each. For example, 50
        // switches over 500 ms give 100 per second.
        for (const auto& [task, switches] : switchesByThread())
            if (const auto it = before.find (task); it != before.end())
                rates.push_back (static_cast<double> (switches - it->second) / seconds);

        return rates;
    }

    std::vector<pid_t> webViewProcessesOf (pid_t pid)
    {
        std::vector<pid_t> found;

        for (auto child : descendantsOf (pid))
        {
            // Children started with this argument are the web view helpers, and their whole
            // subtrees are added with them.
            if (commandLineOf (child).find ("--juce-gtkwebkitfork-child") == std::string::npos)
                continue;

            found.push_back (child);
            const auto below = descendantsOf (child);
            found.insert (found.end(), below.begin(), below.end());
        }

        return found;
    }

    std::set<unsigned> listeningPortsOf (pid_t pid)
    {
        const auto inodes = socketInodesOf (pid);
        std::set<unsigned> ports;

        // In /proc/net/tcp, state 0A is LISTEN and 01 is ESTABLISHED.
        for (const auto& e : tcpTable())
            if (e.state == "0A" && inodes.count (e.inode) > 0)
                ports.insert (e.localPort);

        return ports;
    }

    bool hasConnectionToItsPort (pid_t pid)
    {
        const auto inodes = socketInodesOf (pid);
        const auto table = tcpTable();
        const auto ports = listeningPortsOf (pid);

        // Counts an established connection to one of the process's listening ports only when its
        // socket is not the process's own. Such a connection therefore came from another process.
        return std::any_of (table.begin(), table.end(), [&] (const TcpEntry& e) {
            return e.state == "01" && ports.count (e.remotePort) > 0 && inodes.count (e.inode) == 0;
        });
    }

    bool eventually (const std::function<bool()>& condition, std::chrono::milliseconds timeout, std::chrono::milliseconds interval)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;

        for (;;)
        {
            // The condition is checked before the deadline, so it is tested at least once even
            // with a zero timeout.
            if (condition())
                return true;

            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (interval);
        }
    }

    //==============================================================================
    namespace
    {
        pid_t spawn (const std::vector<std::string>& arguments, char** environment, posix_spawn_file_actions_t* actions)
        {
            std::vector<char*> argv;

            for (const auto& a : arguments)
                argv.push_back (const_cast<char*> (a.c_str()));

            argv.push_back (nullptr);
            pid_t pid = -1;

            // posix_spawnp searches PATH for argv[0]. Failure is reported as -1, which callers
            // test for.
            if (posix_spawnp (&pid, argv[0], actions, nullptr, argv.data(), environment) != 0)
                return -1;

            return pid;
        }
    }

    VirtualDisplay::VirtualDisplay()
    {
        std::random_device seed;
        std::mt19937 random (seed());

        // Tries random display numbers from 100 to 899, at most 20 times, until one server starts.
        // An existing lock file means that number is taken.
        for (int attempt = 0; attempt < 20 && pid < 0; ++attempt)
        {
            const auto number = std::to_string (100 + (int) (random() % 800));
            struct stat info;

            if (stat (("/tmp/.X" + number + "-lock").c_str(), &info) == 0)
                continue;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            // Xvfb's stdout and stderr go to /dev/null so they do not mix with the test output.
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
            const auto started = spawn ({ "Xvfb", ":" + number, "-screen", "0", "1024x768x24", "-nolisten", "tcp" }, environ, &actions);
            posix_spawn_file_actions_destroy (&actions);

            // A spawn failure, such as Xvfb not being installed, ends all attempts and leaves the
            // display unset.
            if (started < 0)
                return;

            // Waits until the display's socket appears or the server has already exited. isRunning
            // then tells the two cases apart.
            const auto ready = eventually ([&] {
                struct stat socketInfo;
                return stat (("/tmp/.X11-unix/X" + number).c_str(), &socketInfo) == 0 || waitpid (started, nullptr, WNOHANG) != 0;
            },
                                           std::chrono::seconds (10));

            if (ready && processes::isRunning (started))
            {
                pid = started;
                display = ":" + number;
            }
            else
            {
                ::kill (started, SIGKILL);
                // A failed attempt is killed and reaped before another number is tried.
                waitpid (started, nullptr, 0);
            }
        }
    }

    VirtualDisplay::~VirtualDisplay()
    {
        // Only a server that started is signalled and reaped.
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    //==============================================================================
    ChildProgram::ChildProgram (const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                                const std::string& stderrFile, bool stdoutToFileToo)
    {
        int toChild[2], fromChild[2];

        // With O_CLOEXEC, the pipe ends are not inherited by the child; the dup2 file actions give
        // it the ends it needs without that flag. If either pipe fails, nothing is spawned.
        if (pipe2 (toChild, O_CLOEXEC) != 0 || pipe2 (fromChild, O_CLOEXEC) != 0)
            return;

        // The map is the child's whole environment, not additions to this process's;
        // environmentWith builds one.
        std::vector<std::string> entries;
        for (const auto& [name, value] : environment)
            entries.push_back (name + "=" + value);

        std::vector<char*> envp;
        for (auto& e : entries)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // File actions run in order, so stderr is already open on the file when stdout is
        // duplicated onto fd 2.
        posix_spawn_file_actions_adddup2 (&actions, toChild[0], 0);
        posix_spawn_file_actions_addopen (&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, stdoutToFileToo ? 2 : fromChild[1], 1);
        pid = spawn (arguments, envp.data(), &actions);
        posix_spawn_file_actions_destroy (&actions);

        // Closing the child's ends here lets readLine see end of file once the child exits, and
        // lets the child see end of input after closeInput.
        close (toChild[0]);
        close (fromChild[1]);
        input = toChild[1];
        output = fromChild[0];
    }

    ChildProgram::~ChildProgram()
    {
        // A child that was not reaped is killed and reaped, so no zombie is left behind.
        if (pid > 0 && ! reaped)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }

        closeInput();

        if (output >= 0)
            close (output);
    }

    void ChildProgram::send (const std::string& line)
    {
        const auto text = line + "\n";

        // The child may be gone: that must fail the test, not end this process with SIGPIPE.
        sigset_t pipeSignal, previous;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        pthread_sigmask (SIG_BLOCK, &pipeSignal, &previous);

        // With SIGPIPE blocked, writing to a closed pipe fails with EPIPE and the signal stays
        // pending. A zero-timeout sigtimedwait consumes it, so restoring the mask does not deliver
        // it.
        if (write (input, text.data(), text.size()) < 0 && errno == EPIPE)
        {
            const timespec now {};
            sigtimedwait (&pipeSignal, nullptr, &now);
        }

        pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    }

    void ChildProgram::closeInput()
    {
        if (input >= 0)
            close (input);

        input = -1;
    }

    std::string ChildProgram::readLine (std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;

        for (;;)
        {
            // Bytes after the newline stay in buffered for the next call.
            if (const auto newline = buffered.find ('\n'); newline != std::string::npos)
            {
                auto line = buffered.substr (0, newline);
                buffered.erase (0, newline + 1);
                return line;
            }

            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();

            if (left <= 0)
                return {};

            pollfd readable { output, POLLIN, 0 };

            // A poll timeout or interruption just loops, and the deadline is checked again.
            if (poll (&readable, 1, (int) left) <= 0)
                continue;

            char chunk[512];
            const auto count = read (output, chunk, sizeof (chunk));

            // End of file or a read error returns an empty string, the same as a timeout.
            if (count <= 0)
                return {};

            buffered.append (chunk, (size_t) count);
        }
    }

    int ChildProgram::wait (std::chrono::milliseconds timeout)
    {
        int status = -1;

        // Polls every 20 ms and returns the raw wait status for use with WIFEXITED and the like,
        // or -1 if the child is still running. Once reaped, the destructor no longer signals that
        // pid.
        const auto ended = eventually ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, timeout, std::chrono::milliseconds (20));
        reaped = reaped || ended;
        return ended ? status : -1;
    }

    void ChildProgram::kill (int signal)
    {
        ::kill (pid, signal);
    }

    std::map<std::string, std::string> environmentWith (const std::map<std::string, std::string>& changes)
    {
        std::map<std::string, std::string> result;

        // Copies the current environment; entries without '=' are skipped.
        for (auto** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            const auto equals = text.find ('=');

            if (equals != std::string::npos)
                result[text.substr (0, equals)] = text.substr (equals + 1);
        }

        for (const auto& [name, value] : changes)
        {
            // An empty value removes the variable, so this cannot set a variable to an empty
            // string.
            if (value.empty())
                result.erase (name);
            else
                result[name] = value;
        }

        return result;
    }
}
