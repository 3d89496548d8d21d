#pragma once

#include "Behaviour/OneTimeCodeSheet.h"

namespace varnel {

class DossierInMemoryTOTPBroker;

// The workbench's code sheet: the shared sheet with the dossier's texts and rule (six number characters, the
// first six kept), a danger "验证", and Escape or the close button meaning "取消".
class DossierStepUpTOTPSheet : public OneTimeCodeSheet
{
    Q_OBJECT

public:
    explicit DossierStepUpTOTPSheet(DossierInMemoryTOTPBroker *broker, QWidget *parent = nullptr);

    static OneTimeCodeSheetConfiguration configuration();
};

} // namespace varnel
