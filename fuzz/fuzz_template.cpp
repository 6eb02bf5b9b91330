// Fuzz target: the report template loader. Any bytes are either a template or a fault reported as
// a value (line, column, message); nothing raises.
#include "platform/report/reporttemplate.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    ReportLoadError error;
    (void)loadReportTemplate(json, error);
    (void)error.toString();
    return 0;
}
