// The setup's fixed pauses and poll intervals, in milliseconds, all in one
// place: the steps sleep by these names, and the benchmarks and tests that
// account for the pauses read the numbers from here.
#pragma once

enum {
    // After a long step's status text, so that a person can read it before
    // the next one replaces it (install and uninstall steps alike).
    SETUP_PAUSE_STATUS_MS = 300,
    // After every file the copy step places, so that the status line and the
    // progress bar can be followed on a product of few files.
    SETUP_PAUSE_PER_FILE_MS = 30,
    // After the old services are stopped, before the product's programs are
    // waited for: the service processes need a moment to end and let go of
    // their files.
    SETUP_PAUSE_AFTER_STOPS_MS = 2000,
    // Between two tests whether a stopping service has stopped, and how many
    // tests before the stop counts as failed (about 60 s).
    SETUP_SERVICE_STOP_POLL_MS = 100,
    SETUP_SERVICE_STOP_POLLS = 600,
    // Between two tests whether the product's programs still run.
    SETUP_PROGRAMS_PROBE_PAUSE_MS = 1000,
    // For a remote registry service just started to answer.
    SETUP_REMOTE_REGISTRY_START_MS = 1500,
    // Between two tests whether a file moved aside is gone.
    SETUP_FILE_GONE_POLL_MS = 50,
    // Before a question that asks to try again is asked again on Yes.
    SETUP_RETRY_PAUSE_MS = 500,
};

// The status texts by which the installation benchmark tells the steps of a
// fresh installation and their pauses apart: the steps that pause
// SETUP_PAUSE_STATUS_MS after showing them, and the copy step's.
#define SETUP_STATUS_CHECK_ARCHIVE_EN "Checking archive ..."
#define SETUP_STATUS_CHECK_ARCHIVE_RU "Проверка архива ..."
#define SETUP_STATUS_DISK_SPACE_EN "Checking free disk space ..."
#define SETUP_STATUS_DISK_SPACE_RU "Проверка доступного места на диске ..."
#define SETUP_STATUS_REGISTRY_KEYS_EN "Creating registry keys ..."
#define SETUP_STATUS_REGISTRY_KEYS_RU "Создание ключей реестра ..."
#define SETUP_STATUS_START_MENU_EN "Creating Start Menu items ..."
#define SETUP_STATUS_START_MENU_RU "Создание элементов 'старт-меню' ..."
#define SETUP_STATUS_SECURITY_2_EN "Setting up security objects (2) ..."
#define SETUP_STATUS_SECURITY_2_RU "Настройка объектов безопасности (2) ..."
#define SETUP_STATUS_COPYING_EN "Copying file %s ..."
#define SETUP_STATUS_COPYING_RU "Копирование файла %s ..."
