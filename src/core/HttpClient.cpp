#include "core/HttpClient.h"

#include <curl/curl.h>

#include <QList>
#include <algorithm>
#include <memory>
#include <mutex>

namespace core {

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What the body callback keeps, and why it stopped the transfer early.
struct BodySink {
    QByteArray* body = nullptr;
    qint64 maxBytes = -1;
    bool firstLineOnly = false;
    bool lineComplete = false;  // stopped on purpose: the first line is in
    bool tooLarge = false;      // stopped: the cap was reached
};

qsizetype lineBreakIn(const char* data, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i)
        if (data[i] == '\r' || data[i] == '\n') return i;
    return -1;
}

// Returning less than the size handed in makes libcurl end the transfer (CURLE_WRITE_ERROR);
// the flags tell an intended stop from a failure.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const qsizetype n = static_cast<qsizetype>(size * count);
    qsizetype keep = n;
    qsizetype content = n;  // what counts against the cap: the line end does not
    if (sink->firstLineOnly) {
        const qsizetype br = lineBreakIn(data, n);
        if (br >= 0) {
            content = br;
            keep = br + 1;
            if (data[br] == '\r' && keep < n && data[keep] == '\n') ++keep;  // CR LF together
            sink->lineComplete = true;
        }
    }
    if (sink->maxBytes >= 0 && sink->body->size() + content > sink->maxBytes) {
        sink->lineComplete = false;
        sink->tooLarge = true;
        return 0;
    }
    sink->body->append(data, keep);
    return sink->lineComplete ? 0 : size * count;
}

// Keeps the status code and reason phrase of the last status line ("HTTP/1.x NNN text"). The
// reason is decoded as the system's 8-bit text, as the windows show it.
struct HeadSink {
    int status = 0;
    QString statusText;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    if (line.startsWith("HTTP/")) {
        auto* head = static_cast<HeadSink*>(user);
        const QByteArray trimmed = line.trimmed();
        const qsizetype sp1 = trimmed.indexOf(' ');
        const qsizetype sp2 = sp1 < 0 ? -1 : trimmed.indexOf(' ', sp1 + 1);
        const QByteArray code =
            sp1 < 0 ? QByteArray() : trimmed.mid(sp1 + 1, sp2 < 0 ? -1 : sp2 - sp1 - 1);
        head->status = code.toInt();
        head->statusText =
            sp2 < 0 ? QString() : QString::fromLocal8Bit(trimmed.mid(sp2 + 1).simplified());
    }
    return size * count;
}

// The reason shown to the operator when no whole answer arrived.
QString failureText(CURLcode rc, bool tooLarge) {
    if (tooLarge) return QStringLiteral("Resposta grande demais");
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return QStringLiteral("Servidor não encontrado");
        case CURLE_COULDNT_CONNECT:
            return QStringLiteral("Sem resposta do servidor");
        case CURLE_OPERATION_TIMEDOUT:
            return QStringLiteral("Tempo de espera esgotado");
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return QStringLiteral("Resposta incompleta do servidor");
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_CONTENT_ENCODING:
            return QStringLiteral("Resposta inválida do servidor");
        case CURLE_URL_MALFORMAT:
            return QStringLiteral("Endereço inválido");
        default:
            return QString::fromUtf8(curl_easy_strerror(rc));
    }
}

}  // namespace

HttpResponse httpRequest(const HttpRequest& request) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpResponse response;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        response.error = "Falha ao iniciar a requisição HTTP";
        return response;
    }
    const QByteArray url = request.url.toUtf8();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // libcurl sends no User-Agent of its own; servers see which program and version asks.
    curl_easy_setopt(c, CURLOPT_USERAGENT, "printcenter/" PRINTCENTER_VERSION);
    // Idle limit: libcurl's low-speed check (under 1 byte/s for that many seconds) stands for
    // "no byte moved"; a trickling server is caught by the total limit instead.
    const long idleSeconds = std::max(1, request.idleTimeoutMs / 1000);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.idleTimeoutMs));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    if (request.totalTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeoutMs));
    // An announced length past the cap fails before any byte of the body is kept.
    if (request.maxBodyBytes >= 0 && !request.firstLineOnly)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.maxBodyBytes));

    BodySink body{&response.body, request.maxBodyBytes, request.firstLineOnly};
    HeadSink head;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &head);

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (!request.contentType.isEmpty()) {
        const QByteArray h = "Content-Type: " + request.contentType;
        headers.reset(curl_slist_append(nullptr, h.constData()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }

    const CURLcode rc = curl_easy_perform(c);
    // The status line, when one arrived, is kept even if the request then failed.
    response.status = head.status;
    response.statusText = head.statusText;
    const bool stoppedAfterFirstLine = rc == CURLE_WRITE_ERROR && body.lineComplete;
    if (rc != CURLE_OK && !stoppedAfterFirstLine) {
        response.error = failureText(rc, body.tooLarge || rc == CURLE_FILESIZE_EXCEEDED);
        response.body.clear();
        response.body.squeeze();
        return response;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.answered = true;
    response.status = static_cast<int>(status);
    return response;
}

}  // namespace core
