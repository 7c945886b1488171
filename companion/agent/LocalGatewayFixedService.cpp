/*
 * Asks the service manager about one fixed systemd unit, changes it, and reads its unit file from
 * disk. Questions and changes all go through run(); a change must also exit with zero, and the
 * state is then read back, so the caller gets what the manager reports afterwards. The parsers
 * work on text alone and answer unknown, or nothing, when a reply is incomplete or malformed.
 * observePlist() bypasses the runner: it opens, checks, reads and hashes the file through one
 * descriptor. The methods are const and store no reading, so each call observes afresh.
 */
#include "companion/agent/LocalGatewayFixedService.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "base/Utf8Text.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>

namespace pelorin {

namespace {

using FixedFailure = LocalGatewayFixedService::Failure;
using FixedKind = LocalGatewayFixedService::Failure::Kind;

constexpr std::string_view fixedServiceSpace = " \t";
// These are the keys fixedServiceObservation() looks for; a property dropped here would be missing
// there, and without the first two the answer is unknown.
const std::string fixedServiceProperties = "--property=LoadState,ActiveState,MainPID";

// Returns a view into the given text, so that text must outlive it. Text made up wholly of the
// given characters yields an empty view.
std::string_view fixedServiceTrimmed(std::string_view text, std::string_view space = fixedServiceSpace)
{
    const auto start = text.find_first_not_of(space);
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(space) - start + 1);
}

// The non-empty lines of a text, each trimmed of spaces and tabs.
std::vector<std::string_view> fixedServiceLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = fixedServiceTrimmed(text.substr(0, end), " \t\r");
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Decimal, an optional sign, nothing else, within 32 bits.
std::optional<std::int32_t> fixedServicePid(std::string_view text)
{
    // std::from_chars takes a minus sign but no plus, so the plus is removed by hand. "+42" gives
    // 42; "42x" stops early and "2147483648" overflows, so both give nothing.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The unit file's enablement as is-enabled prints it. Masked, static, linked, a runtime-only
// enablement, an unknown unit and a manager out of reach all say nothing about the next session.
LocalGatewayFixedService::OverrideState fixedServiceOverrideState(const LocalGatewayFixedService::CommandResult& result)
{
    using S = LocalGatewayFixedService::OverrideState;
    // The exit status is deliberately left out of the test: is-enabled exits non-zero for a
    // disabled unit while still printing the word that matters.
    if (result.timedOut || !isWellFormedUtf8(result.output))
        return S::unknown;
    const auto word = fixedServiceTrimmed(result.output, " \t\r\n");
    if (word == "enabled")
        return S::enabled;
    if (word == "disabled")
        return S::disabled;
    return S::unknown;
}

LocalGatewayFixedService::Observation fixedServiceObservation(const LocalGatewayFixedService::CommandResult& result)
{
    using O = LocalGatewayFixedService::Observation;
    // Unlike is-enabled, show must exit with zero before its output is believed.
    if (result.timedOut || result.status != 0 || !isWellFormedUtf8(result.output))
        return O::unknown();
    std::optional<std::string_view> load;
    std::optional<std::string_view> active;
    std::optional<std::string_view> pid;
    // Lines may come in any order, lines without an equals sign are passed over, and a repeated
    // key keeps its last value.
    for (const auto line : fixedServiceLines(result.output)) {
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const auto key = line.substr(0, equals);
        const auto value = line.substr(equals + 1);
        if (key == "LoadState")
            load = value;
        else if (key == "ActiveState")
            active = value;
        else if (key == "MainPID")
            pid = value;
    }
    // MainPID may be missing, but without both states nothing can be concluded.
    if (!load || !active)
        return O::unknown();
    if (*load == "not-found")
        return O::notLoaded();
    // The states in transition count as loaded too, since processes may still exist; the
    // transfer's cold check then refuses.
    if (*active == "active" || *active == "activating" || *active == "deactivating" || *active == "reloading") {
        // systemd prints MainPID=0 for a unit with no main process. "ActiveState=activating" with
        // "MainPID=0" therefore gives loaded with no pid, not a pid of zero.
        std::optional<std::int32_t> main = pid ? fixedServicePid(*pid) : std::nullopt;
        if (main && *main <= 0)
            main.reset();
        return O::loaded(main);
    }
    // A failed unit is not running, so it counts as not loaded. A state named in neither test ends
    // as unknown.
    if (*active == "inactive" || *active == "failed")
        return O::notLoaded();
    return O::unknown();
}

// The first word of a command line as systemd splits it, after the prefixes that only change how
// it is run; quotes and backslash escapes as the shell would read them.
std::optional<std::string> fixedServiceFirstWord(std::string_view line)
{
    // The prefixes may be stacked, so they are removed one by one: "-+/usr/bin/tool --x" goes on
    // as "/usr/bin/tool --x".
    while (!line.empty() && std::string_view("@-:+!").find(line.front()) != std::string_view::npos)
        line.remove_prefix(1);
    std::string word;
    char quote = '\0';
    std::size_t i = 0;
    // A quote counts only at the start of the word, and its closing partner ends the word:
    // "\"/opt/my tool/run\" --x" gives /opt/my tool/run.
    if (!line.empty() && (line.front() == '"' || line.front() == '\'')) {
        quote = line.front();
        i = 1;
    }
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != '\0' && c == quote)
            return word;
        if (quote == '\0' && (c == ' ' || c == '\t'))
            return word;
        // The character after a backslash is taken as it is, so an escaped space or quote does not
        // end the word. A backslash with nothing after it makes the line unreadable.
        if (c == '\\') {
            if (++i == line.size())
                return std::nullopt;
            word += line[i];
            continue;
        }
        word += c;
    }
    // Reaching the end inside a quote means it was never closed, so no word is given.
    if (quote != '\0')
        return std::nullopt;
    return word;
}

// The program the unit starts: the absolute first word of its [Service] ExecStart=, as systemd
// reads the file (continued lines joined, comments skipped, an empty assignment resetting the
// list). Nothing for a text that is no unit file or names no such program.
std::optional<std::string> fixedServiceProgram(std::string_view text)
{
    if (!isWellFormedUtf8(text) || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string> logical;
    std::string pending;
    bool continued = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; the whole rest is then removed, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = fixedServiceTrimmed(line, " \t\r");
        if (!continued && (line.empty() || line.front() == '#' || line.front() == ';'))
            continue;
        // The backslash is replaced by a space, so words on either side of the break stay apart:
        // "ExecStart=/a\" followed by "--b" becomes "ExecStart=/a --b".
        continued = !line.empty() && line.back() == '\\';
        if (continued)
            line.remove_suffix(1);
        pending += line;
        if (continued) {
            pending += ' ';
            continue;
        }
        logical.push_back(std::move(pending));
        // A moved-from string has no specified content, so it is cleared before the next logical
        // line is gathered.
        pending.clear();
    }
    // A text that ends on a continued line still has its gathered part waiting here.
    if (continued)
        logical.push_back(std::move(pending));

    std::string section;
    std::vector<std::string> starts;
    for (const auto& line : logical) {
        // front() is valid because no logical line is empty: blank lines are skipped outside a
        // continuation, and a continued line always holds at least the joining space.
        if (line.front() == '[') {
            // A header needs a name between its brackets, so "[]" rejects the whole text.
            if (line.size() < 3 || line.back() != ']')
                return std::nullopt;
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // Split at the first equals sign, so later ones stay in the value: "ExecStart=/a --x=1"
        // has the value "/a --x=1". A line with no equals sign, or one before any section, rejects
        // the text.
        const auto equals = line.find('=');
        if (section.empty() || equals == std::string::npos)
            return std::nullopt;
        const auto key = fixedServiceTrimmed(std::string_view(line).substr(0, equals));
        if (key.empty())
            return std::nullopt;
        // Lines of other sections and keys have been checked for form by now, but add nothing to
        // the result.
        if (section != "Service" || key != "ExecStart")
            continue;
        // "ExecStart=/a", then "ExecStart=", then "ExecStart=/b" leaves only /b.
        const auto value = fixedServiceTrimmed(std::string_view(line).substr(equals + 1));
        if (value.empty())
            starts.clear();
        else
            starts.emplace_back(value);
    }
    if (starts.empty())
        return std::nullopt;
    // Where several commands remain, the first one names the program; a name without a leading
    // slash is refused.
    auto program = fixedServiceFirstWord(starts.front());
    if (!program || program->empty() || program->front() != '/')
        return std::nullopt;
    return program;
}

} // namespace

LocalGatewayFixedService::LocalGatewayFixedService(LocalGatewayState state)
    : LocalGatewayFixedService(std::move(state), FixedServiceRunner::live())
{
}

// The runner must not be null, as run() calls it without checking.
LocalGatewayFixedService::LocalGatewayFixedService(LocalGatewayState state, std::shared_ptr<FixedServiceRunner> runner)
    : state(std::move(state)), runner(std::move(runner))
{
}

// Only show takes the property list, placed before the unit name; other verbs get the unit name
// alone. An error means the runner gave no result. A timeout or a non-zero exit comes back inside
// the result, for the caller to judge.
LocalGatewayFixedService::Result<LocalGatewayFixedService::CommandResult>
LocalGatewayFixedService::run(std::string_view verb) const
{
    std::vector<std::string> arguments{std::string(verb)};
    if (verb == "show")
        arguments.push_back(fixedServiceProperties);
    arguments.emplace_back(unitName);
    auto result = runner->runLaunchctl(arguments);
    if (!result)
        return Unexpected{Failure::of(FixedKind::unavailable)};
    return std::move(*result);
}

// A reply that is not understood is the value unknown, not an error; only a runner failure is an
// error.
LocalGatewayFixedService::Result<LocalGatewayFixedService::OverrideState>
LocalGatewayFixedService::overrideState() const
{
    const auto result = run("is-enabled");
    if (!result)
        return Unexpected{result.error()};
    return fixedServiceOverrideState(*result);
}

LocalGatewayFixedService::Result<LocalGatewayFixedService::Observation> LocalGatewayFixedService::observeService() const
{
    const auto result = run("show");
    if (!result)
        return Unexpected{result.error()};
    return fixedServiceObservation(*result);
}

LocalGatewayFixedService::Result<LocalGatewayFixedService::CommandResult>
LocalGatewayFixedService::runToSuccess(std::string_view verb) const
{
    auto result = run(verb);
    if (!result)
        return Unexpected{result.error()};
    // The timeout is tested first, so a command that ran out of time is reported as such whatever
    // status it carries.
    if (result->timedOut)
        return Unexpected{Failure::of(FixedKind::timedOut)};
    if (result->status != 0)
        return Unexpected{Failure::commandFailed(result->status)};
    return result;
}

// Success means the command ran and the state could be asked for, not that the state is the one
// wanted. After enable the answer can still be unknown, for instance when is-enabled prints
// "masked", so callers must compare it.
LocalGatewayFixedService::Result<LocalGatewayFixedService::OverrideState>
LocalGatewayFixedService::change(std::string_view verb) const
{
    if (const auto ran = runToSuccess(verb); !ran)
        return Unexpected{ran.error()};
    return overrideState();
}

LocalGatewayFixedService::Result<LocalGatewayFixedService::OverrideState> LocalGatewayFixedService::disable() const
{
    return change("disable");
}

LocalGatewayFixedService::Result<LocalGatewayFixedService::OverrideState> LocalGatewayFixedService::enable() const
{
    return change("enable");
}

// Observes once, straight after the start command, without waiting for the unit to settle; a unit
// still activating is reported as loaded, perhaps with no pid.
LocalGatewayFixedService::Result<LocalGatewayFixedService::Observation> LocalGatewayFixedService::bootstrap() const
{
    if (const auto ran = runToSuccess("start"); !ran)
        return Unexpected{ran.error()};
    return observeService();
}

// An empty value means there is no unit file; a file that is there but cannot be accepted is an
// error. The transfer status shows the first as absent and the second as unknown.
LocalGatewayFixedService::Result<std::optional<LocalGatewayFixedService::PlistObservation>>
LocalGatewayFixedService::observePlist() const
{
    using Seen = std::optional<PlistObservation>;
    if (!LocalGatewayLaunchJournal::homeComponents(state.home))
        return Unexpected{Failure::of(FixedKind::unsafeStorage)};
    auto folder = state.directory({unitFolders.begin(), unitFolders.end()});
    // A missing folder means the unit file is missing too, so it is not an error.
    if (!folder) {
        if (folder.error() == CompanionFailure::setupMissing)
            return Seen{};
        return Unexpected{Failure::of(FixedKind::unsafeStorage)};
    }
    const std::string name(unitName);
    // O_NOFOLLOW makes a symbolic link at this name fail to open, and O_NONBLOCK keeps a FIFO from
    // hanging the call until the regular-file test below refuses it.
    const UniqueFd fd(retry_eintr(
        [&] { return ::openat(folder->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
    if (!fd) {
        if (errno == ENOENT)
            return Seen{};
        return Unexpected{Failure::of(FixedKind::unsafeStorage)};
    }
    struct stat first {};
    // The checks are made on the open descriptor, not the path, so they hold for the very file
    // that is read. It must be a regular file of this user with a single link, not writable by
    // group or others, and hold between 1 and unitFileLimit bytes.
    if (::fstat(fd.get(), &first) != 0 || !S_ISREG(first.st_mode) || first.st_uid != ::getuid()
        || (first.st_mode & (S_IWGRP | S_IWOTH)) != 0 || first.st_nlink != 1 || first.st_size < 1
        || first.st_size > unitFileLimit)
        return Unexpected{Failure::of(FixedKind::unsafeStorage)};

    // One byte beyond the limit shows a file that grew after its status was taken.
    std::string bytes(static_cast<std::size_t>(unitFileLimit) + 1, '\0');
    std::size_t filled = 0;
    // A read may return less than was asked for, so the loop runs until end of file or a full
    // buffer.
    while (filled < bytes.size()) {
        const ssize_t n = retry_eintr([&] { return ::read(fd.get(), bytes.data() + filled, bytes.size() - filled); });
        if (n < 0)
            return Unexpected{Failure::of(FixedKind::unavailable)};
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    struct stat second {};
    // Ties the bytes to one state of the file. If 300 bytes were reported and the file grows to
    // 320 during the read, 320 differs from 300 and the answer is changed; a rewrite of equal
    // length shows in the modification time.
    if (static_cast<std::int64_t>(filled) != first.st_size || ::fstat(fd.get(), &second) != 0
        || second.st_ino != first.st_ino || second.st_size != first.st_size
        || second.st_mtim.tv_sec != first.st_mtim.tv_sec || second.st_mtim.tv_nsec != first.st_mtim.tv_nsec)
        return Unexpected{Failure::of(FixedKind::changed)};
    // The program's name is not kept; parsing only proves that the text is a unit file starting an
    // absolute program.
    if (!fixedServiceProgram(bytes))
        return Unexpected{Failure::of(FixedKind::invalidPlist)};

    // The digest covers exactly the bytes that passed the checks above, and it is what
    // coldRefusal() compares with the recorded one.
    return Seen{PlistObservation{Sha256::hexOf(bytes), static_cast<std::int64_t>(first.st_size),
                                 std::to_string(static_cast<std::uint64_t>(first.st_dev)),
                                 std::to_string(static_cast<std::uint64_t>(first.st_ino)),
                                 static_cast<std::uint32_t>(first.st_uid), static_cast<std::uint32_t>(first.st_mode)}};
}

} // namespace pelorin
