#pragma once

#include <curl/curl.h>

#include <QUrl>

#include <atomic>
#include <functional>

class QObject;

// Pieces of one transfer that the worker hands to libcurl, visible so that tests can drive
// the callbacks and replace the handle factory.

// Creates the easy handle of one attempt; nullptr means no handle could be made.
using EasyHandleFactory = std::function<CURL *()>;

struct ProgressCallbackData
{
    QObject *manager = nullptr;
    const QUrl *url = nullptr;
    std::atomic_bool *cancelFlag = nullptr;
};

// libcurl write callback: appends the data to the QByteArray behind userdata.
size_t memory_write_callback(void *data, size_t size, size_t nmemb, void *userdata);

// libcurl transfer-information callback: reports progress, aborts when the request is cancelled.
int progress_callback(void *clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                      curl_off_t ulnow);

// Name of the environment variable that adds a PEM file of trusted CAs for development and tests.
inline constexpr const char *kExtraCaFileVariable = "KORVANE_EXTRA_CA_FILE";
