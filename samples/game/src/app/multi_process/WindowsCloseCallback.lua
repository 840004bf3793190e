-- In multi-window mode the host leaves closing to the scripts: this one just ends.
print("sample: the window is closing")
cc.Director:getInstance():endToLua()
