/*
 * Converts QML's double and strings for the shared standard-string wording helper, and its answer
 * back.
 */
#include "app/shell/design/words.hpp"

#include "app/services/live/counted_words.hpp"

namespace brackenfold::app {

QString Words::counted(double count, const QString& one, const QString& many) {
    // The app:: qualifier matters: inside the class, plain counted would name this method.
    return QString::fromStdString(app::counted(static_cast<std::int64_t>(count), one.toStdString(), many.toStdString()));
}

}  // namespace brackenfold::app
