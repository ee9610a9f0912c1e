#include <corvane/engine_app.h>
#include <corvane/plugin_export.h>
#include <corvane/plugins/plugin_support.h>

#include <qt6keychain/keychain.h>

#include <map>
#include <string>

// The protected store over the desktop's credential store (the Secret Service through
// qtkeychain). "read" answers the text or null when there is no entry; "write" and "delete"
// answer null. Nothing is ever kept in the clear: qtkeychain's plain-file fallback stays off,
// so a desktop without a credential store answers an error instead.

using namespace corvane::plugin;

namespace {

// The service under which the till's entries are filed in the desktop's store.
constexpr const char* kService = "Corvane";

QString requireKey(const corvane::Json& args) {
    const QString key = requireString(args, "key");
    if (key.isEmpty())
        badArgument("Argument key must not be empty.");
    return key;
}

void answerFailure(const QKeychain::Job& job, const Result& result) {
    result->error("store_failed", job.errorString().toStdString());
}

template <typename JobType>
JobType* makeJob(const QString& key, QObject* parent) {
    auto* job = new JobType(QString::fromLatin1(kService), parent);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

void read(const corvane::Json& args, Result result, QObject* owner) {
    auto* job = makeJob<QKeychain::ReadPasswordJob>(requireKey(args), owner);
    QObject::connect(job, &QKeychain::Job::finished, owner, [result](QKeychain::Job* j) {
        auto* readJob = static_cast<QKeychain::ReadPasswordJob*>(j);
        if (j->error() == QKeychain::NoError)
            result->success(readJob->textData().toStdString());
        else if (j->error() == QKeychain::EntryNotFound)
            result->success(nullptr);
        else
            answerFailure(*j, result);
    });
    job->start();
}

void write(const corvane::Json& args, Result result, QObject* owner) {
    const QString key = requireKey(args);
    const QString value = requireString(args, "value");
    auto* job = makeJob<QKeychain::WritePasswordJob>(key, owner);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, owner, [result](QKeychain::Job* j) {
        if (j->error() == QKeychain::NoError)
            result->success(nullptr);
        else
            answerFailure(*j, result);
    });
    job->start();
}

// Deleting an entry that is not there is what the caller wanted: no entry.
void remove(const corvane::Json& args, Result result, QObject* owner) {
    auto* job = makeJob<QKeychain::DeletePasswordJob>(requireKey(args), owner);
    QObject::connect(job, &QKeychain::Job::finished, owner, [result](QKeychain::Job* j) {
        if (j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound)
            result->success(nullptr);
        else
            answerFailure(*j, result);
    });
    job->start();
}

}  // namespace

// The plug-in loads this library at the first call that reaches the desktop's store (see
// secure_store.cpp). Jobs still running when the engine goes away die with it; their calls are
// answered "no_reply" by the dropped results.
extern "C" CORVANE_PLUGIN_EXPORT void CorvaneSecureStoreMethodsOpen(
    QObject* owner, std::map<std::string, Handler>* methods) {
    (*methods)["read"] = [owner](const corvane::Json& a, Result r) {
        read(a, std::move(r), owner);
    };
    (*methods)["write"] = [owner](const corvane::Json& a, Result r) {
        write(a, std::move(r), owner);
    };
    (*methods)["delete"] = [owner](const corvane::Json& a, Result r) {
        remove(a, std::move(r), owner);
    };
}
