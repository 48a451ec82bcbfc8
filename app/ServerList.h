// The server list: LoadServerList copies the list of the network chosen in
// "srvlist.ini" (dxnet, wtnet or selfnet) into it and picks one entry at
// random as the first server. Runs at start and hourly in daemon mode.
//
// Thread safety: runs under FileMutex("././srvlist.ini"); readers of several
// keys as one set take that lock too (reads only: WriteIniText takes it).
#ifndef APP_SERVERLIST_H
#define APP_SERVERLIST_H

void LoadServerList();

#endif  // APP_SERVERLIST_H
