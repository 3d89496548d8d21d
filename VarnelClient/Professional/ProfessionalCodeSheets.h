#pragma once

#include "Behaviour/OneTimeCodeSheet.h"

namespace varnel {

// The task box's code sheet: any 6 to 8 characters enable "验证" and Return (the write tests the digits); it
// cannot be dismissed except through its buttons.
OneTimeCodeSheetConfiguration stepUpTOTPSheetConfiguration();
// The F14 review's code sheet: "验证" needs 6 to 8 numeric characters, Return hands over whatever was typed, and
// Escape or closing the window is "取消", so no write waits without a sheet.
OneTimeCodeSheetConfiguration baseF14StepUpTOTPSheetConfiguration();

} // namespace varnel
