/*
 * Starts the real webhost as a child process and talks HTTP to it over loopback. A start passes
 * port 0 and then reads the child's output to learn which port it took, so a caller holds a
 * RunningHost only once that line has been parsed. Requests then go one of two ways: through a
 * Poco client session, which frames the message from a Request, or as raw bytes on a socket, for
 * input that a proper client would not produce. Both ways end in the same Answer.
 */
#include "platform/host/tests/HostTestClient.h"

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace host::testing {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives "", the same as an empty one, and nothing is
// thrown.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WaitForFile(const fs::path& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The file is looked for before the clock, so one that is already there gives true even with a
    // timeout of zero. Being there does not mean that its writer has finished.
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

RunningHost StartHost(std::vector<std::string> arguments, const std::vector<std::string>& environment) {
    return StartHostWith(HOST_TEST_EXTENSION, std::move(arguments), environment);
}

RunningHost StartHostWith(const std::string& library, std::vector<std::string> arguments,
                          const std::vector<std::string>& environment,
                          const std::vector<std::string>& wrapper) {
    // Only the exact argument counts; it decides below whether a second line of output is
    // expected.
    const bool withMetrics =
        std::find(arguments.begin(), arguments.end(), "--metrics-port") != arguments.end();
    // Placed in front, so that a --url-base leading the caller's arguments follows this --library.
    arguments.insert(arguments.begin(), {"--library", library, "--port", "0"});
    RunningHost host;
    if (wrapper.empty()) {
        host.process = std::make_unique<ChildProcess>(WEBHOST_EXECUTABLE, arguments, environment);
    } else {
        // With the wrapper {"taskset", "-c", "0"} the program is taskset and its arguments are -c
        // 0, the webhost path and then webhost's own.
        std::vector<std::string> wrapped(wrapper.begin() + 1, wrapper.end());
        wrapped.push_back(WEBHOST_EXECUTABLE);
        wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
        host.process = std::make_unique<ChildProcess>(wrapper.front(), wrapped, environment);
    }
    const auto line = host.process->ReadOutputLine(kStartTimeout);
    static const std::regex listening(R"(Site em (http://127\.0\.0\.1:(\d+)\S*/))");
    std::smatch match;
    if (!line || !std::regex_match(*line, match, listening)) {
        // The child gets a moment to end first, so that its last error output can go into the
        // message.
        host.process->WaitForExit(1s);
        throw std::runtime_error("webhost did not start: " + line.value_or("(no output)") + "\n" +
                                 host.process->Errors());
    }
    host.siteUrl = match[1];
    host.port = static_cast<std::uint16_t>(std::stoi(match[2]));
    if (withMetrics) {
        // This line comes after the site's. The address and port were already copied out of match,
        // which is used again here.
        const auto metricsLine = host.process->ReadOutputLine(kStartTimeout);
        static const std::regex metrics(R"(Métricas em http://127\.0\.0\.1:(\d+)/metrics)");
        if (!metricsLine || !std::regex_match(*metricsLine, match, metrics))
            throw std::runtime_error("webhost did not say where its metrics are: " +
                                     metricsLine.value_or("(none)"));
        host.metricsPort = static_cast<std::uint16_t>(std::stoi(match[1]));
    }
    return host;
}

Answer Exchange(Poco::Net::HTTPClientSession& session, const Request& request) {
    Poco::Net::HTTPRequest httpRequest(request.method, request.target, Poco::Net::HTTPMessage::HTTP_1_1);
    for (const auto& [name, value] : request.headers) httpRequest.add(name, value);
    // Chunked wins over an announced length, and that over the real size. An empty POST still says
    // Content-Length: 0, while a GET without a body says nothing.
    if (request.chunked)
        httpRequest.setChunkedTransferEncoding(true);
    else if (request.announcedLength)
        httpRequest.setContentLength64(*request.announcedLength);
    else if (!request.body.empty() || request.method == "POST")
        httpRequest.setContentLength64(static_cast<Poco::Int64>(request.body.size()));
    std::ostream& out = session.sendRequest(httpRequest);
    // Writes at most 300 bytes at a time: a body of 700 goes as 300, 300 and 100.
    for (std::size_t offset = 0; offset < request.body.size(); offset += 300)
        out.write(request.body.data() + offset,
                  static_cast<std::streamsize>(std::min<std::size_t>(300, request.body.size() - offset)));

    Poco::Net::HTTPResponse httpResponse;
    std::istream& in = session.receiveResponse(httpResponse);
    Answer answer;
    answer.status = httpResponse.getStatus();
    answer.reason = httpResponse.getReason();
    // The multimap keeps repeated headers, so that tests can count them. Names stay as the host
    // wrote them, and Answer::Header compares them with regard to case.
    for (const auto& [name, value] : httpResponse) answer.headers.emplace(name, value);
    Poco::StreamCopier::copyToString(in, answer.body);
    return answer;
}

// The session ends with the call; to send several requests on one connection, keep a session and
// use Exchange.
Answer Send(std::uint16_t port, const Request& request) {
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    session.setTimeout(kSocketTimeout);
    return Exchange(session, request);
}

Answer RawExchange(std::uint16_t port, const std::string& request, bool thenStopSending) {
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", port));
    socket.setReceiveTimeout(kSocketTimeout);
    for (std::size_t sent = 0; sent < request.size();)
        sent += static_cast<std::size_t>(
            socket.sendBytes(request.data() + sent, static_cast<int>(request.size() - sent)));
    if (thenStopSending) socket.shutdownSend();
    std::string received;
    char buffer[16 * 1024];
    // Zero comes only when the host closes its side, so the request must lead it to do so, as with
    // Connection: close. Otherwise the receive timeout throws.
    for (int length; (length = socket.receiveBytes(buffer, sizeof buffer)) > 0;)
        received.append(buffer, length);

    std::istringstream in(received);
    Answer answer;
    answer.raw = received;
    Poco::Net::HTTPResponse httpResponse;
    // Throws when nothing was received. Only the first header is taken off: whatever follows it
    // goes into body, without regard to Content-Length.
    httpResponse.read(in);
    answer.status = httpResponse.getStatus();
    answer.reason = httpResponse.getReason();
    for (const auto& [name, value] : httpResponse) answer.headers.emplace(name, value);
    Poco::StreamCopier::copyToString(in, answer.body);
    return answer;
}

std::map<std::string, std::string> ParseEcho(const std::string& body) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(body);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        // Splits at the first '=', so "a=b=c" gives a the value "b=c". Lines without one are
        // skipped, and a repeated name keeps its last value.
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

}  // namespace host::testing
