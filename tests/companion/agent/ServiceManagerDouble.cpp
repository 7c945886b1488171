// A user's service manager as the agent asks it for a launch's scope, on a private bus: it owns
// the manager's name and answers StartTransientUnit, GetUnit, GetUnitProcesses and KillUnit,
// telling JobRemoved for each start and UnitRemoved when a unit empties. Each unit is a real
// control group below the folder it is given, so that what a scope holds is the kernel's word, as
// a real manager's is.
//
//   pelorin_test_service_manager <bus address> <groups folder> <faults file>
//
// The faults file is read at each start: "refuse" fails the call with an error, "fail" ends the
// job "failed" without a unit. It prints "ready" once it owns the name, and ends with the bus.

#include <systemd/sd-bus.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Serves four manager methods on one sd-bus connection, from a single loop in main that handles
// messages one at a time, so the handlers share the global world without locks. StartTransientUnit
// makes a folder, moves the given processes in and records the unit; the other three methods look
// the unit up through known(). Nothing is remembered about the processes themselves: who is in a
// unit, and whether it still lives, is read from the control group's files whenever it matters.
// Units found empty are dropped by forgetEmpty(), which runs before lookups, before a start and
// whenever the loop is idle.
constexpr const char* managerPath = "/org/freedesktop/systemd1";
constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* noSuchUnit = "org.freedesktop.systemd1.NoSuchUnit";

// State shared by main and the bus handlers. An entry in units stands from a successful start
// until forgetEmpty() finds its group empty; faults holds the path of the faults file, not its
// content.
struct World {
    sd_bus* bus = nullptr;
    std::string groups;
    std::string faults;
    std::map<std::string, std::string> units;  // name → its group's folder
    std::uint32_t nextJob = 1;
};

World world;

// A file that can't be opened reads as empty text, so a group or process that vanished meanwhile
// looks like one with nothing in it.
std::string slurp(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool put(const std::string& path, const std::string& text)
{
    // No O_CREAT: the targets are control files the kernel provides, so a missing one has to fail.
    // The text goes out in one write, since the kernel takes each write as a whole request and
    // reports its refusal there.
    const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool written = ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(file);
    return written;
}

// Child groups are the directories inside a group's folder; its control files are plain files and
// are passed over. The list is complete and the folder closed before callers recurse or remove.
std::vector<std::string> below(const std::string& group)
{
    std::vector<std::string> found;
    if (DIR* folder = ::opendir(group.c_str())) {
        while (const dirent* item = ::readdir(folder))
            if (item->d_type == DT_DIR && std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
                found.push_back(group + "/" + item->d_name);
        ::closedir(folder);
    }
    return found;
}

// Every process of the group and below, as the kernel lists them, with the group each is in.
void collect(const std::string& group, std::vector<std::pair<std::string, pid_t>>& found)
{
    std::istringstream procs(slurp(group + "/cgroup.procs"));
    for (pid_t pid = 0; procs >> pid;)
        found.emplace_back(group, pid);
    for (const std::string& inner : below(group))
        collect(inner, found);
}

// The kernel's populated flag also covers descendant groups, so a unit whose processes all moved
// into an inner group still counts as alive. An unreadable events file gives false.
bool populated(const std::string& group)
{
    std::istringstream events(slurp(group + "/cgroup.events"));
    for (std::string line; std::getline(events, line);)
        if (line.starts_with("populated "))
            return line != "populated 0";
    return false;
}

// Children go first because a group that still has child groups can't be removed. The control
// files need no unlinking: rmdir takes them along.
void removeAll(const std::string& group)
{
    for (const std::string& inner : below(group))
        removeAll(inner);
    ::rmdir(group.c_str());
}

// The unit's object, its name escaped as the manager escapes it.
std::string unitPath(const std::string& name)
{
    // Bytes other than ASCII letters and digits become an underscore and two hex digits:
    // "a-1.scope" ends the path as "a_2d1_2escope". The unsigned char keeps isalnum and the shift
    // valid for bytes above 127.
    static const char hex[] = "0123456789abcdef";
    std::string path = "/org/freedesktop/systemd1/unit/";
    for (const unsigned char c : name)
        if (std::isalnum(c))
            path += static_cast<char>(c);
        else
            path += std::string("_") + hex[c >> 4] + hex[c & 15];
    return path;
}

// As a manager collects a scope once nothing of it runs.
void forgetEmpty()
{
    for (auto it = world.units.begin(); it != world.units.end();) {
        if (populated(it->second)) {
            ++it;
            continue;
        }
        // The signal is sent before the erase because it still reads the entry's key; erase then
        // returns the next entry, so the loop doesn't advance by itself.
        removeAll(it->second);
        (void)sd_bus_emit_signal(world.bus, managerPath, managerInterface, "UnitRemoved", "so", it->first.c_str(),
                                 unitPath(it->first).c_str());
        it = world.units.erase(it);
    }
}

// Collects first, so a unit whose last process has just ended is answered as not loaded. The
// pointer leads into the map and holds only until that entry is erased, so use it before the next
// forgetEmpty().
const std::string* known(const char* name, sd_bus_error* error)
{
    forgetEmpty();
    const auto it = world.units.find(name);
    if (it != world.units.end())
        return &it->second;
    sd_bus_error_setf(error, noSuchUnit, "Unit %s not loaded.", name);
    return nullptr;
}

int startTransientUnit(sd_bus_message* message, void*, sd_bus_error* error)
{
    const char* name = nullptr;
    const char* mode = nullptr;
    int r = sd_bus_message_read(message, "ss", &name, &mode);
    std::vector<std::uint32_t> pids;
    if (r >= 0)
        r = sd_bus_message_enter_container(message, 'a', "(sv)");
    // Walks the property structs until entering one returns 0 at the array's end. PIDs is unpacked
    // from its variant; any other property is skipped whole, so that the struct can be left
    // cleanly.
    while (r >= 0 && (r = sd_bus_message_enter_container(message, 'r', "sv")) > 0) {
        const char* property = nullptr;
        r = sd_bus_message_read(message, "s", &property);
        if (r >= 0 && std::strcmp(property, "PIDs") == 0) {
            r = sd_bus_message_enter_container(message, 'v', "au");
            if (r >= 0)
                r = sd_bus_message_enter_container(message, 'a', "u");
            std::uint32_t pid = 0;
            while (r >= 0 && (r = sd_bus_message_read(message, "u", &pid)) > 0)
                pids.push_back(pid);
            // Two exits match the two entries: first the array, then the variant around it. The
            // struct itself is left further down, for both branches.
            if (r >= 0)
                r = sd_bus_message_exit_container(message);
            if (r >= 0)
                r = sd_bus_message_exit_container(message);
        } else if (r >= 0) {
            r = sd_bus_message_skip(message, "v");
        }
        if (r >= 0)
            r = sd_bus_message_exit_container(message);
    }
    if (r < 0)
        return r;
    const std::string unit = name;
    std::string fault = slurp(world.faults);
    // Trims trailing newlines and spaces, so "refuse\n" matches. For an empty file
    // find_last_not_of gives npos, which plus 1 wraps to 0, and the erase leaves the text empty.
    fault.erase(fault.find_last_not_of("\n ") + 1);
    if (fault == "refuse")
        return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "The test refuses this start.");
    if (!unit.ends_with(".scope") || pids.empty() || std::strcmp(mode, "fail") != 0)
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "A scope needs processes and mode fail.");
    // Lets a name be used again as soon as its former unit is empty, without waiting for the idle
    // loop.
    forgetEmpty();
    if (world.units.contains(unit))
        return sd_bus_error_setf(error, "org.freedesktop.systemd1.UnitExists", "Unit %s already exists.", name);
    const std::uint32_t id = world.nextJob++;
    const std::string job = "/org/freedesktop/systemd1/job/" + std::to_string(id);
    std::string result = fault == "fail" ? "failed" : "done";
    if (result == "done") {
        const std::string group = world.groups + "/" + unit;
        bool moved = ::mkdir(group.c_str(), 0755) == 0;
        // One write per process, as cgroup.procs takes a single pid at a time. After the first
        // failure the && skips the remaining moves.
        for (const std::uint32_t pid : pids)
            moved = moved && put(group + "/cgroup.procs", std::to_string(pid));
        if (moved) {
            world.units[unit] = group;
        } else {
            removeAll(group);
            result = "failed";
        }
    }
    // A failed job still gets a normal reply with its path; the failure travels in JobRemoved. The
    // reply goes first, so the caller knows the job path by the time the signal naming it arrives.
    r = sd_bus_reply_method_return(message, "o", job.c_str());
    if (r < 0)
        return r;
    return sd_bus_emit_signal(world.bus, managerPath, managerInterface, "JobRemoved", "uoss", id, job.c_str(), name,
                              result.c_str());
}

int getUnit(sd_bus_message* message, void*, sd_bus_error* error)
{
    const char* name = nullptr;
    if (const int r = sd_bus_message_read(message, "s", &name); r < 0)
        return r;
    // known() has already filled in the NoSuchUnit error, and sd-bus sends that one in preference
    // to the errno returned here.
    if (!known(name, error))
        return -ENOENT;
    return sd_bus_reply_method_return(message, "o", unitPath(name).c_str());
}

int getUnitProcesses(sd_bus_message* message, void*, sd_bus_error* error)
{
    const char* name = nullptr;
    if (const int r = sd_bus_message_read(message, "s", &name); r < 0)
        return r;
    const std::string* group = known(name, error);
    if (!group)
        return -ENOENT;
    std::vector<std::pair<std::string, pid_t>> found;
    collect(*group, found);
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(message, &reply);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', "(sus)");
    for (const auto& [inner, pid] : found) {
        if (r < 0)
            break;
        std::string command = slurp("/proc/" + std::to_string(pid) + "/comm");
        command.erase(command.find_last_not_of('\n') + 1);
        // The group is told relative to the groups folder: with "/g" as that folder,
        // "/g/a.scope/x" is sent as "/a.scope/x". A process that ended since the listing gets an
        // empty command.
        r = sd_bus_message_append(reply, "(sus)", inner.substr(world.groups.size()).c_str(),
                                  static_cast<std::uint32_t>(pid), command.c_str());
    }
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_send(nullptr, reply, nullptr);
    // Runs on failure too: sending keeps its own reference, and unref accepts the null left when
    // the reply was never created.
    sd_bus_message_unref(reply);
    return r;
}

int killUnit(sd_bus_message* message, void*, sd_bus_error* error)
{
    const char* name = nullptr;
    const char* whom = nullptr;
    std::int32_t signal = 0;
    if (const int r = sd_bus_message_read(message, "ssi", &name, &whom, &signal); r < 0)
        return r;
    const std::string* group = known(name, error);
    if (!group)
        return -ENOENT;
    if (std::strcmp(whom, "all") != 0)
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "Only the whole unit is killed here.");
    // The kernel's kill of a whole group takes what is started meanwhile too; other signals go to
    // each process listed, as a manager sends them.
    if (signal != SIGKILL || !put(*group + "/cgroup.kill", "1")) {
        // Also the fallback for SIGKILL when cgroup.kill can't be written.
        std::vector<std::pair<std::string, pid_t>> found;
        collect(*group, found);
        for (const auto& [inner, pid] : found)
            (void)::kill(pid, signal);
    }
    return sd_bus_reply_method_return(message, "");
}

// The unprivileged flag lets callers of other users in; without it sd-bus would check the caller's
// privileges before running the handler.
const sd_bus_vtable managerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("StartTransientUnit", "ssa(sv)a(sa(sv))", "o", startTransientUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetUnit", "s", "o", getUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetUnitProcesses", "s", "a(sus)", getUnitProcesses, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("KillUnit", "ssi", "", killUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("JobRemoved", "uoss", 0),
    SD_BUS_SIGNAL("UnitRemoved", "so", 0),
    SD_BUS_VTABLE_END,
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <bus address> <groups folder> <faults file>\n", argv[0]);
        return 2;
    }
    world.groups = argv[2];
    world.faults = argv[3];
    // The object is registered before the name is requested, so whoever sees the name can already
    // be answered. With flags 0 the request fails if another connection owns the name, rather than
    // queueing.
    if (sd_bus_new(&world.bus) < 0 || sd_bus_set_address(world.bus, argv[1]) < 0
        || sd_bus_set_bus_client(world.bus, 1) < 0 || sd_bus_start(world.bus) < 0
        || sd_bus_add_object_vtable(world.bus, nullptr, managerPath, managerInterface, managerTable, nullptr) < 0
        || sd_bus_request_name(world.bus, "org.freedesktop.systemd1", 0) < 0) {
        std::fprintf(stderr, "the service manager double cannot serve on %s\n", argv[1]);
        return 1;
    }
    std::printf("ready\n");
    // Standard output is fully buffered on a pipe, so without the flush a parent waiting for this
    // line would not see it.
    std::fflush(stdout);
    // Units that emptied are collected between calls too, as a manager collects them on its own.
    for (;;) {
        const int r = sd_bus_process(world.bus, nullptr);
        if (r < 0)
            break;
        // Drains all pending work before collecting or sleeping.
        if (r > 0)
            continue;
        forgetEmpty();
        // The timeout is in microseconds: after at most 20 ms of quiet the loop comes round and
        // looks for emptied units again.
        if (sd_bus_wait(world.bus, 20'000) < 0)
            break;
    }
    sd_bus_flush_close_unref(world.bus);
    return 0;
}
