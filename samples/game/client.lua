-- Client settings of the sample game: two game windows, multi-window mode on.
client_num = "duo"
notice_str = "tablehost sample"
mutil_enable = true
mutil_listen_port = 56000
mutil_cache_size = 8388608
