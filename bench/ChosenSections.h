#pragma once

#include "Workspace/FirmSection.h"

#include <QString>
#include <QStringList>

#include <string>

namespace varnel::bench {

// VARNEL_BENCH_SECTIONS="globalLegal,profile" limits a bench's visits to those sections (to follow one page).
inline bool chosen(FirmSection section)
{
    const QString only = qEnvironmentVariable("VARNEL_BENCH_SECTIONS");
    return only.isEmpty() || only.split(QLatin1Char(',')).contains(QString::fromUtf8(std::string(rawValue(section))));
}

} // namespace varnel::bench
