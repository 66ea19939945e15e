"JOHN DOE","10-11-89","12:34","Blue sky","From a friend, ""Sam"" at the club"
"jane roe","10-12-89","08:05","Green",""
"ALEX POE","10-13-89","21:40","Red, and a little blue"
