/*
 * Runs an SMTP server as a child process and reads back what it captured. The constructor turns
 * the options into command-line arguments, launches the script and learns the port from the first
 * line it prints. From then on the two sides share only the capture folder: the child writes
 * summaries and logs there, and each query reads them afresh, with nothing cached in the object.
 * Stop ends the child and then deletes the folder, so captures must be read while the peer exists.
 */
#include "tests/support/SmtpPeer.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Pipe.h>
#include <Poco/Process.h>
#include <Poco/String.h>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

// Debian's python3-aiosmtpd is installed for this interpreter only.
constexpr const char* kPython = "/usr/bin/python3";
constexpr std::chrono::seconds kStartLimit{15};
// How long Stop waits after SIGTERM before it resorts to SIGKILL.
constexpr std::chrono::seconds kStopLimit{5};

std::filesystem::path MakeCaptureDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "smtp-peer-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a capture folder");
    return pattern;
}

// Reads the first line the peer prints (its port), giving up when it takes too long or the peer dies.
std::string ReadFirstLine(Poco::Pipe& pipe) {
    // One deadline covers the whole line, not each byte, so a peer that prints slowly cannot
    // stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    std::string line;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("the SMTP peer did not report its port in time");
        pollfd descriptor{pipe.readHandle(), POLLIN, 0};
        // Zero means the time ran out and a negative result may be an interrupting signal; both go
        // back to the deadline check above.
        if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        // Reads one byte at a time, so nothing after the newline is consumed. When the child ends,
        // poll wakes on the hang-up and the read yields no byte, which fails at once instead of at
        // the deadline.
        if (pipe.readBytes(&c, 1) != 1) throw std::runtime_error("the SMTP peer exited before it listened");
        if (c == '\n') return line;
        line += c;
    }
}

std::vector<std::string> Strings(const Poco::JSON::Array::Ptr& array) {
    std::vector<std::string> values;
    for (unsigned i = 0; i < array->size(); ++i) values.push_back(array->getElement<std::string>(i));
    return values;
}

std::vector<CapturedMessage::Address> Addresses(const Poco::JSON::Array::Ptr& array) {
    std::vector<CapturedMessage::Address> addresses;
    for (unsigned i = 0; i < array->size(); ++i) {
        const auto entry = array->getObject(i);
        addresses.push_back(
            {entry->getValue<std::string>("display_name"), entry->getValue<std::string>("address")});
    }
    return addresses;
}

CapturedMessage ReadCapture(const std::filesystem::path& summaryFile) {
    std::ifstream input(summaryFile, std::ios::binary);
    std::stringstream text;
    text << input.rdbuf();
    // A file that could not be opened leaves the stream in a failed state, which is caught here
    // before parsing.
    if (!input) throw std::runtime_error("cannot read " + summaryFile.string());

    Poco::JSON::Parser parser;
    const auto summary = parser.parse(text.str()).extract<Poco::JSON::Object::Ptr>();
    CapturedMessage message;
    message.overTls = summary->getValue<bool>("tls");
    message.envelopeFrom = summary->getValue<std::string>("mail_from");
    message.envelopeTo = Strings(summary->getArray("rcpt_tos"));
    const auto headers = summary->getArray("headers");
    for (unsigned i = 0; i < headers->size(); ++i) {
        // Each header is a two-element array of name and value. Pairs in a vector, not a map, keep
        // repeated headers and their order.
        const auto pair = headers->getArray(i);
        message.headers.emplace_back(pair->getElement<std::string>(0), pair->getElement<std::string>(1));
    }
    message.subject = summary->getValue<std::string>("subject");
    message.from = Addresses(summary->getArray("from"));
    message.to = Addresses(summary->getArray("to"));
    message.cc = Addresses(summary->getArray("cc"));
    message.contentType = summary->getValue<std::string>("content_type");
    message.charset = summary->getValue<std::string>("charset");
    message.body = summary->getValue<std::string>("body");
    // The raw message lies beside its summary under the same stem: a.json goes with a.eml.
    message.rawFile = std::filesystem::path(summaryFile).replace_extension(".eml");
    return message;
}

std::vector<std::filesystem::path> SummaryFiles(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    // A directory iterator has no defined order. Sorting by path makes the file names decide the
    // order in which Messages returns the captures.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::vector<std::string> CapturedMessage::HeaderValues(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [headerName, value] : headers) {
        // Asking for "subject" also finds "Subject" and "SUBJECT".
        if (Poco::icompare(headerName, name) == 0) values.push_back(value);
    }
    return values;
}

std::optional<std::string> CapturedMessage::Header(const std::string& name) const {
    auto values = HeaderValues(name);
    if (values.empty()) return std::nullopt;
    return values.front();
}

SmtpPeer::SmtpPeer(SmtpPeerOptions options) : host_(options.host), captureDirectory_(MakeCaptureDirectory()) {
    Poco::Process::Args arguments{SMTP_PEER_SCRIPT,
                                  "--host",
                                  host_,
                                  "--port",
                                  std::to_string(options.port),
                                  "--capture-dir",
                                  captureDirectory_.string(),
                                  "--stop-on-stdin-eof"};
    // An empty user leaves authentication out altogether, and the password is then ignored.
    if (!options.authUser.empty()) {
        arguments.insert(arguments.end(),
                         {"--auth-user", options.authUser, "--auth-password", options.authPassword});
    }
    for (const auto& recipient : options.rejectedRecipients) {
        arguments.insert(arguments.end(), {"--reject-recipient", recipient});
    }
    // The certificate and key paths are passed only with TLS; in plain mode they have no effect.
    if (options.tls != SmtpPeerTls::None) {
        arguments.insert(
            arguments.end(),
            {"--tls", options.tls == SmtpPeerTls::StartTls ? "starttls" : "implicit", "--certificate",
             options.certificateFile.string(), "--key", options.keyFile.string()});
    }
    if (options.requireStartTls) arguments.push_back("--require-starttls");
    try {
        // Kept as a member because closing it is one of the signals to stop: the child was started
        // with --stop-on-stdin-eof. The output pipe is local, as only the port line is read from
        // it.
        input_ = std::make_unique<Poco::Pipe>();
        Poco::Pipe output;
        process_ = std::make_unique<Poco::ProcessHandle>(
            Poco::Process::launch(kPython, arguments, input_.get(), &output, nullptr));
        const std::string line = ReadFirstLine(output);
        unsigned port = 0;
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), port);
        // The number must fill the whole line. "2525" passes; "2525x" stops before the end,
        // "70000" is above the range and an empty line fails to convert.
        if (error != std::errc() || end != line.data() + line.size() || port < 1 || port > 65535)
            throw std::runtime_error("the SMTP peer reported port \"" + line + "\"");
        port_ = static_cast<std::uint16_t>(port);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the child and the
        // capture folder are cleared up here.
        Stop();
        throw;
    }
}

SmtpPeer::~SmtpPeer() {
    Stop();
}

// Copes with a half-built object: input_ or process_ may still be null when the constructor failed
// early.
void SmtpPeer::Stop() noexcept {
    if (input_) input_->close();  // the peer also stops when its stdin closes
    if (process_) {
        const auto pid = process_->id();
        ::kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            try {
                // tryWait gives -1 while the child still runs and its exit code once it has ended.
                ended = process_->tryWait() != -1;
            } catch (...) {
                ended = true;  // already reaped
            }
            // With a 10 ms pause and a 5 s limit, this makes roughly 500 checks at most.
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // SIGKILL cannot be caught or ignored, so the wait that follows is for a child that is
        // bound to end. That wait also reaps it.
        if (!ended) {
            ::kill(pid, SIGKILL);
            try {
                process_->wait();
            } catch (...) {
            }
        }
        process_.reset();
    }
    input_.reset();
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which matters in a noexcept
    // function.
    std::filesystem::remove_all(captureDirectory_, ignored);
}

std::vector<CapturedMessage> SmtpPeer::Messages() const {
    std::vector<CapturedMessage> messages;
    for (const auto& file : SummaryFiles(captureDirectory_)) messages.push_back(ReadCapture(file));
    return messages;
}

bool SmtpPeer::WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The count is checked before the clock, so messages already there give true even with a zero
    // timeout. Only the file names are looked at; the contents are parsed later, in Messages.
    while (SummaryFiles(captureDirectory_).size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::size_t SmtpPeer::ConnectionCount() const {
    std::ifstream log(captureDirectory_ / "connections.log");
    std::size_t count = 0;
    // One line stands for one connection. A log that does not exist yet yields no lines, so the
    // result is 0.
    for (std::string line; std::getline(log, line);) ++count;
    return count;
}

std::vector<AuthAttempt> SmtpPeer::AuthAttempts() const {
    std::ifstream log(captureDirectory_ / "auth.log");
    std::vector<AuthAttempt> attempts;
    Poco::JSON::Parser parser;
    // The log mixes two kinds of line: one with "mechanism" opens an attempt, and one without it
    // completes the latest. A LOGIN line followed by a verdict therefore gives one attempt, while
    // a LOGIN line alone keeps an empty login and accepted false. A verdict before the first
    // attempt is skipped.
    for (std::string line; std::getline(log, line);) {
        const auto entry = parser.parse(line).extract<Poco::JSON::Object::Ptr>();
        // Clears the parser's state so that the next line is parsed as a document of its own.
        parser.reset();
        if (entry->has("mechanism")) {
            attempts.push_back(
                {entry->getValue<std::string>("mechanism"), entry->getValue<bool>("tls"), "", false});
        } else if (!attempts.empty()) {
            // The verdict on the credentials of the command before.
            attempts.back().login = entry->getValue<std::string>("login");
            attempts.back().accepted = entry->getValue<bool>("accepted");
        }
    }
    return attempts;
}

void SmtpPeer::Clear() {
    // Empties the folder but keeps the folder itself, since the running peer was given its path at
    // launch. The log behind AuthAttempts goes too.
    for (const auto& entry : std::filesystem::directory_iterator(captureDirectory_)) {
        std::filesystem::remove(entry.path());
    }
}

}  // namespace test_support
