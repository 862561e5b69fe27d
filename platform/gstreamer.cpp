/*
 * Initialises GStreamer once per process and remembers the outcome.
 */
#include "platform/gstreamer.h"

#include <gst/gst.h>

bool initGstreamer(QString *error)
{
    // A function-local static: the lambda runs once, even with concurrent callers; an empty text
    // means success.
    static const QString failure = [] {
        GError *err = nullptr;
        if (gst_init_check(nullptr, nullptr, &err))
            return QString();
        const QString text = QStringLiteral("GStreamer could not be initialised: %1")
                                 .arg(QString::fromUtf8(err ? err->message : "unknown error"));
        if (err)
            g_error_free(err);
        return text;
    }();
    if (!failure.isEmpty() && error)
        *error = failure;
    return failure.isEmpty();
}
