// Shared by the uploader's tests.
#pragma once

// The `networks` table as the web creates it; the uploader reads the central
// server's address from its `cdn_central`.
inline constexpr const char* kCriarNetworks =
    "CREATE TABLE IF NOT EXISTS networks ("
    " id INT AUTO_INCREMENT PRIMARY KEY,"
    " ip VARCHAR(15) NOT NULL DEFAULT '192.168.1.2',"
    " netmask VARCHAR(15) NOT NULL DEFAULT '255.255.255.0',"
    " gateway VARCHAR(15) NOT NULL DEFAULT '192.168.1.1',"
    " cdn_central VARCHAR(100) NOT NULL DEFAULT 'central.invalid/api/telemetria')";
