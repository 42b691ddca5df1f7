/*
 * Builds an HTML service history for one vehicle and paints it page by page on a paged device.
 * HistoryDocumentHtml makes the letterhead from the settings, then a VIN and mileage table, then
 * one row per record in the order it is given. PaintHistoryDocument lays that HTML out with
 * QTextDocument, cuts it into page-high bands and draws a "Page n of m" footer under each band.
 */
#include "app/history_print.h"

#include <QAbstractTextDocumentLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QStringList>
#include <QTextDocument>

#include "dbengine/tables/date_time_codec.h"
#include "settings/ansi_text.h"
#include "store/service_items.h"
#include "store/service_status.h"

namespace app {

namespace {

// Converted from ANSI first, then escaped, so that a name holding "<" or "&" cannot break the
// markup.
QString Html(const std::string& ansi) { return settings::AnsiToQString(ansi).toHtmlEscaped(); }

// The status as the editor's list names it (status 1 to 3).
QString StatusCaption(int status) {
  static const char* const captions[] = {"Service carried out", "Carried out late", "Overdue maintenance"};
  // A status outside 1 to 3, such as 0 or 7, prints as the bare number.
  return status >= 1 && status <= 3 ? captions[status - 1] : QString::number(status);
}

}  // namespace

QString HistoryDocumentHtml(const settings::TAppSettings& settings, const std::string& vin,
                            const std::vector<store::TServiceRecord>& newestFirst) {
  QString html = "<html><body style=\"font-family: sans-serif; font-size: 10pt;\">";
  html += "<p style=\"font-size: 16pt; font-weight: bold; margin-bottom: 2px;\">" + Html(settings.Name()) + "</p>";
  QStringList address;
  for (const std::string& part : {settings.Street(), settings.City(), settings.Country()})
    if (!part.empty()) address << Html(part);
  QStringList contact;
  if (!settings.Telephone().empty()) contact << "Tel. " + Html(settings.Telephone());
  for (const std::string& part : {settings.EMail(), settings.Url()})
    if (!part.empty()) contact << Html(part);
  html += "<p style=\"margin-top: 0px;\">" + address.join(", ") + "<br>" + contact.join(" &middot; ") + "</p><hr>";
  html += "<p style=\"font-size: 13pt; font-weight: bold;\">Service history</p>";
  html += "<table cellspacing=\"0\" cellpadding=\"2\"><tr><td>VIN:</td><td><b>" + Html(vin) + "</b></td></tr>";
  // front() is the newest record only while the caller keeps the newest-first order; an empty list
  // shows "-".
  html += "<tr><td>Last known mileage:</td><td><b>" +
          (newestFirst.empty() ? QString("-") : QString::number(newestFirst.front().MLG) + " km") +
          "</b></td></tr></table><br>";
  html += "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\" style=\"border-color: #808080;\">"
          "<tr style=\"background-color: #e0e0e0;\"><th align=\"left\">Date</th><th align=\"right\">Mileage</th>"
          "<th align=\"left\">Dealer / agent</th><th align=\"left\">Status</th><th align=\"left\">Items</th></tr>";
  for (const store::TServiceRecord& record : newestFirst) {
    QStringList items;
    // Each bit set in SSTAT adds its item's caption, in the order of the item table.
    for (int bit = 0; bit < store::ServiceItemBits; ++bit)
      if (store::HasItem(record.SSTAT, bit)) items << store::ServiceItems[static_cast<std::size_t>(bit)].caption;
    // A nonzero THND labels the number as a dealer's, zero as an agent's.
    html += "<tr><td>" + Html(hdb::DateText(record.DAT)) + "</td><td align=\"right\">" +
            QString::number(record.MLG) + " km</td><td>" + (record.THND != 0 ? "Dealer " : "Agent ") +
            Html(record.NHND) + "</td><td>" + StatusCaption(store::StatusOf(record.SSTAT)) + "</td><td>" +
            items.join(", ").toHtmlEscaped() + "</td></tr>";
  }
  html += "</table></body></html>";
  return html;
}

int PaintHistoryDocument(QPagedPaintDevice& device, const QString& html) {
  QTextDocument document;
  // The paint device is set before the HTML so that the layout measures fonts in the device's own
  // units.
  document.documentLayout()->setPaintDevice(&device);
  document.setHtml(html);
  QPainter painter(&device);
  const qreal width = device.width();
  // The footer takes a line and a gap at the bottom of every page.
  const qreal footerHeight = painter.fontMetrics().height() * 2.0;
  const qreal bodyHeight = device.height() - footerHeight;
  document.setPageSize(QSizeF(width, bodyHeight));
  const int pages = document.pageCount();
  for (int page = 0; page < pages; ++page) {
    // QPainter opened the first page already, so a new page is only needed from the second page
    // on.
    if (page > 0) device.newPage();
    painter.save();
    // The shift lifts page n's band to the top: with a bodyHeight of 1000, page 2 draws document
    // rows 2000 to 3000 at 0 to 1000.
    painter.translate(0, -page * bodyHeight);
    document.drawContents(&painter, QRectF(0, page * bodyHeight, width, bodyHeight));
    // Restored before the footer so that it lands at the same place on every page, not shifted
    // with the band.
    painter.restore();
    painter.drawText(QRectF(0, bodyHeight, width, footerHeight), Qt::AlignHCenter | Qt::AlignBottom,
                     QString("Page %1 of %2").arg(page + 1).arg(pages));
  }
  return pages;
}

}  // namespace app
