// Start-up migration of older installations that kept everything in one
// "zixun.ini": when the product file is missing, the old file is moved aside
// as "zixunTmp.ini" and its keys are split into a new "zixun.ini" and the
// product file. Messages go to standard output.
//
// Thread safety: runs once in the main thread before any other thread starts.
#ifndef APP_MIGRATION_H
#define APP_MIGRATION_H

void MigrateConfig();

#endif  // APP_MIGRATION_H
