#include "Session/SessionPersistence.h"

#include "Session/SessionStore.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/StrictJSON.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <future>

namespace varnel {

static_assert(keychainTimeoutStatus == QKeychain::OtherError);

namespace {

struct KeychainAnswer
{
    QKeychain::Error error = QKeychain::NoError;
    std::optional<QByteArray> data;
};

QThread *keychainThread = nullptr;

// An answer the keychain sends once the application is gone would otherwise run as the program's exit destroys
// what it uses.
void endKeychainThread()
{
    keychainThread->quit();
    keychainThread->wait();
}

// The keychain library queues its jobs on whichever thread first used it, so every job runs on one thread
// that lives as long as the application. Callers block on a worker thread, never on the main thread.
QObject *keychainContext()
{
    static QObject *context = [] {
        keychainThread = new QThread;
        keychainThread->setObjectName(QStringLiteral("keychain"));
        keychainThread->start();
        qAddPostRoutine(endKeychainThread);
        auto *object = new QObject;
        object->moveToThread(keychainThread);
        return object;
    }();
    return context;
}

template <typename MakeJob, typename Read>
KeychainAnswer runJob(MakeJob makeJob, Read read)
{
    auto promise = std::make_shared<std::promise<KeychainAnswer>>();
    std::future<KeychainAnswer> answer = promise->get_future();
    QMetaObject::invokeMethod(keychainContext(), [promise, makeJob, read] {
        QKeychain::Job *job = makeJob();
        job->setAutoDelete(true);
        // Never fall back to a plain file.
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, job, [promise, read](QKeychain::Job *finished) {
            promise->set_value(read(finished));
        });
        job->start();
    }, Qt::QueuedConnection);
    // A keychain that never answers (an unlock prompt left open) holds neither the worker nor the program's way
    // out for ever: past the time limit the call ends as the timeout status.
    if (answer.wait_for(SessionStore::defaultKeychainTimeLimit) != std::future_status::ready)
        return KeychainAnswer { QKeychain::OtherError, std::nullopt };
    return answer.get();
}

} // namespace

namespace {

KeychainAnswer deleteItem(const QString &service, const QString &key)
{
    return runJob(
        [service, key] {
            auto *job = new QKeychain::DeletePasswordJob(service);
            job->setKey(key);
            return job;
        },
        [](QKeychain::Job *job) { return KeychainAnswer { job->error(), std::nullopt }; });
}

} // namespace

KeychainSessionError::KeychainSessionError(std::int32_t status)
    : VarnelError("Keychain 操作失败：" + std::to_string(status)), m_status(status)
{
}

KeychainSessionError KeychainSessionError::unhandledStatus(std::int32_t status)
{
    return KeychainSessionError(status);
}

KeychainSessionPersistence::KeychainSessionPersistence(std::string service, std::string account)
    : m_service(std::move(service)), m_account(std::move(account))
{
}

std::optional<AuthenticatedFirmSession> KeychainSessionPersistence::load()
{
    const QString service = QString::fromStdString(m_service);
    const QString key = QString::fromStdString(m_account);
    const KeychainAnswer answer = runJob(
        [service, key] {
            auto *job = new QKeychain::ReadPasswordJob(service);
            job->setKey(key);
            return job;
        },
        [](QKeychain::Job *job) {
            auto *read = static_cast<QKeychain::ReadPasswordJob *>(job);
            return KeychainAnswer { read->error(),
                                    read->error() == QKeychain::NoError ? std::optional(read->binaryData())
                                                                        : std::nullopt };
        });
    if (answer.error == QKeychain::EntryNotFound)
        return std::nullopt;
    if (answer.error != QKeychain::NoError)
        throw KeychainSessionError::unhandledStatus(static_cast<std::int32_t>(answer.error));
    if (!answer.data)
        throw KeychainSessionError::unhandledStatus(0);
    // A damaged item throws the decoder's own error and stays in place.
    return AuthenticatedFirmSession::fromJSON(
        strict::parse(std::string_view(answer.data->constData(), static_cast<std::size_t>(answer.data->size()))));
}

void KeychainSessionPersistence::save(const AuthenticatedFirmSession &session)
{
    const std::string encoded = encodeJSON(session.toJSON());
    const QString service = QString::fromStdString(m_service);
    const QString key = QString::fromStdString(m_account);

    // Delete, then add: never an update in place.
    const KeychainAnswer deleted = deleteItem(service, key);
    if (deleted.error != QKeychain::NoError && deleted.error != QKeychain::EntryNotFound)
        throw KeychainSessionError::unhandledStatus(static_cast<std::int32_t>(deleted.error));

    writeKeychainItem(m_service, m_account, encoded);
}

void writeKeychainItem(const std::string &service, const std::string &account, std::string_view bytes)
{
    const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const KeychainAnswer written = runJob(
        [service = QString::fromStdString(service), key = QString::fromStdString(account), data] {
            auto *job = new QKeychain::WritePasswordJob(service);
            job->setKey(key);
            job->setBinaryData(data);
            return job;
        },
        [](QKeychain::Job *job) { return KeychainAnswer { job->error(), std::nullopt }; });
    if (written.error != QKeychain::NoError)
        throw KeychainSessionError::unhandledStatus(static_cast<std::int32_t>(written.error));
}

void KeychainSessionPersistence::clear()
{
    const KeychainAnswer deleted = deleteItem(QString::fromStdString(m_service), QString::fromStdString(m_account));
    if (deleted.error != QKeychain::NoError && deleted.error != QKeychain::EntryNotFound)
        throw KeychainSessionError::unhandledStatus(static_cast<std::int32_t>(deleted.error));
}

} // namespace varnel
