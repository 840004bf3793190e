-- Client settings of the sample game: three game windows (the lobby and its two rooms),
-- multi-window mode on.
client_num = "trio"
notice_str = "tablehost sample"
mutil_enable = true
mutil_listen_port = 56000
mutil_cache_size = 8388608
