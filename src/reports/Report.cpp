#include "reports/Report.h"

// Placeholder until the engine lands: the API links, nothing renders.
namespace reports {
struct Report::Impl {
    QString name;
};
Report::Report(const QString& templateName) : d(new Impl{templateName}) {}
Report::~Report() = default;
const QString& Report::name() const { return d->name; }
void Report::setDataset(core::JobDataset*) {}
bool Report::ChangePrinter(int, int) { return true; }
ReportObject* Report::FindObject(const QString&) { return nullptr; }
void Report::ShowReport() {}
bool Report::PrepareReport() { return false; }
void Report::PrintPreparedReport(const QString&, int) {}
}  // namespace reports
