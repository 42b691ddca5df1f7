// The printed service history: one vehicle's records as a document for the customer,
// with the workshop's partner data from the settings as the letterhead, the VIN and the
// last known mileage, one table row per service newest first (date, mileage, dealer or
// agent number, status, items) and the page number in every page's footer. Laid out
// with QTextDocument and painted on any paged device: a printer or a PDF file.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "store/service_record.h"

class QPagedPaintDevice;

namespace app {

// The document's HTML; `newestFirst` are the vehicle's records, newest first.
QString HistoryDocumentHtml(const settings::TAppSettings& settings, const std::string& vin,
                            const std::vector<store::TServiceRecord>& newestFirst);

// Paints the document on the device page by page, each with its footer
// "Page n of m"; the number of pages.
int PaintHistoryDocument(QPagedPaintDevice& device, const QString& html);

}  // namespace app
