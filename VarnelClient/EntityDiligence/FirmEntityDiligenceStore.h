#pragma once

#include "EntityDiligence/FirmEntityDiligenceAPI.h"

#include <QObject>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnel {

// The entity-diligence workbench's state, on the main thread. Loads carry a generation stamp and only the newest
// publishes; a subject's detail is six reads published together or not at all; a successful write reloads.
class FirmEntityDiligenceStore : public QObject
{
    Q_OBJECT

public:
    static constexpr std::string_view writeSuccessText = "写入已提交并通过严格响应校验。";

    enum class MessageKind { none, writeSuccess, failure };

    // How a write ended, reported on the main thread.
    struct WriteResult
    {
        enum class Status { done, failed, notAccepted };
        Status status = Status::done;
        std::exception_ptr error;
    };
    using WriteCompletion = std::function<void(const WriteResult &)>;

    FirmEntityDiligenceStore(FirmAPIClient client, std::string token, QObject *parent = nullptr);
    // Stops only the load its screen's appearance started; every other read and write runs to its end, and all
    // their outcomes are dropped.
    ~FirmEntityDiligenceStore() override;

    const std::vector<EntityDiligenceSubject> &subjects() const { return m_subjects; }
    const std::optional<std::string> &selectedSubjectID() const { return m_selectedSubjectID; }
    std::optional<EntityDiligenceSubject> selectedSubject() const;
    const std::vector<EntityDiligenceAuthorization> &authorizations() const { return m_authorizations; }
    const std::vector<EntityDiligenceSnapshot> &snapshots() const { return m_snapshots; }
    const std::vector<EntityDiligenceRelationship> &relationships() const { return m_relationships; }
    const std::vector<EntityDiligenceCorrection> &corrections() const { return m_corrections; }
    const std::vector<EntityDiligenceEvent> &events() const { return m_events; }
    bool isLoading() const { return m_isLoading; }
    bool isSubmitting() const { return m_isSubmitting; }
    const std::optional<std::string> &message() const { return m_message; }
    MessageKind messageKind() const { return m_messageKind; }

    // Both run to their end even when the store goes.
    void refresh();
    void select(const std::string &subjectID);
    // The ledger's own selection moved (from the keyboard): the subject is selected with no load, so the detail
    // lists stay those of the subject they were read for until a row is pressed or the store refreshes.
    void bindSelection(const std::string &subjectID);
    // The screen's appearance load: it stops when the store goes.
    void refreshOnAppearance();

    void createSubject(EntitySubjectCreate command, WriteCompletion completion);
    void createAuthorization(EntityAuthorizationCreate command, WriteCompletion completion);
    void revokeAuthorization(const EntityDiligenceAuthorization &authorization, EntityAuthorizationRevoke command,
                             WriteCompletion completion);
    void createSnapshot(EntitySnapshotCreate command, WriteCompletion completion);
    void createRelationship(EntityRelationshipCreate command, WriteCompletion completion);
    void createCorrection(EntityCorrectionCreate command, WriteCompletion completion);
    void resolveCorrection(const EntityDiligenceCorrection &correction, EntityCorrectionResolve command,
                           WriteCompletion completion);

signals:
    void changed();

private:
    using Call = std::function<void(const FirmEntityDiligenceAPI &, const std::string &subjectID,
                                    const std::string &key, std::stop_token)>;

    void startRefresh(std::function<void()> finished, std::stop_token stop);
    void refreshDetail(QUuid marker, std::function<void()> finished, std::stop_token stop);
    void clearDetail();
    void setFailure(const std::exception_ptr &error);
    // Subject-bound checks, then the busy check, then one request with a fresh key and a reload on success.
    void write(bool needsSubject, bool subjectBound, std::string_view operation, Call call, WriteCompletion completion);
    void report(WriteCompletion completion, WriteResult result);
    bool detailBelongsToSelection() const;
    bool authorizationListed(std::string_view id) const;

    FirmEntityDiligenceAPI m_api;
    std::stop_source m_lifetime;
    QUuid m_generation;

    std::vector<EntityDiligenceSubject> m_subjects;
    std::optional<std::string> m_selectedSubjectID;
    // The subject the five detail lists were read for; none while they are empty.
    std::optional<std::string> m_detailSubjectID;
    std::vector<EntityDiligenceAuthorization> m_authorizations;
    std::vector<EntityDiligenceSnapshot> m_snapshots;
    std::vector<EntityDiligenceRelationship> m_relationships;
    std::vector<EntityDiligenceCorrection> m_corrections;
    std::vector<EntityDiligenceEvent> m_events;
    bool m_isLoading = false;
    bool m_isSubmitting = false;
    std::optional<std::string> m_message;
    MessageKind m_messageKind = MessageKind::none;
};

} // namespace varnel
