#pragma once

#include <QString>
#include <memory>

namespace core {
class JobDataset;
}

namespace reports {

class ReportObject;
class Template;

// One report component: a template (loaded from the resources by name: "Zebra", "Pnet",
// "CEPNET", "AR", "ARDigital") over a job dataset, with the operations the print routine calls.
class Report {
public:
    // Throws core::Error when the template cannot be loaded or fails its checks.
    explicit Report(const QString& templateName);
    ~Report();

    const QString& name() const;
    void setDataset(core::JobDataset* dataset);

    // Points the report at the printer at newIndex of the system's printer list
    // (-1 = the system default printer). A position the list does not hold is reported
    // (error dialog) and the report falls back to position oldIndex; returns false then.
    bool ChangePrinter(int oldIndex, int newIndex);
    // The object of that name, letter case ignored, visible or not; nullptr when none.
    ReportObject* FindObject(const QString& name);
    // Builds the pages and shows the modal preview, from which the operator may print.
    void ShowReport();
    // Builds the pages for direct printing; true on success.
    bool PrepareReport();
    // Prints the prepared pages: empty page list = all pages, copies <= 0 = one copy.
    void PrintPreparedReport(const QString& pages, int copies);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace reports
