/*
 * Sets Qt's process-wide organization and application names, which its standard configuration
 * paths use.
 */
#include "identity.h"

#include <QCoreApplication>

#include "texts.h"

namespace quillock {

void SetApplicationIdentity() {
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(texts::kSuiteName);
}

}  // namespace quillock
