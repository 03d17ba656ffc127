namespace nam {}
